/*
 * Fills caller-owned buffers with the small pieces UDF descriptors are made of. A descriptor's
 * fields are written first and PutTag comes last, because the tag holds a CRC of the bytes behind
 * it and a checksum of its own bytes. Names pass through Compress, which PutDString also uses to
 * find how much of a string fits its field.
 */
#include "mkisofs/Udf.h"

#include "mkisofs/Bytes.h"

#include <algorithm>
#include <array>

namespace iso::udf {

namespace {

// Lets Crc advance a byte at a time: entry i is the remainder after shifting byte i through eight
// steps, so t[1] is 0x1021.
std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}

} // namespace

uint16_t Crc(const uint8_t* data, size_t count)
{
    static const std::array<uint16_t, 256> table = MakeTable();
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

void PutTag(uint8_t* d, uint16_t id, uint32_t location, size_t length)
{
    PutLE16(d, id);
    PutLE16(d + 2, 2); // descriptor version of NSR02
    d[4] = 0;
    d[5] = 0;
    PutLE16(d + 6, 1); // tag serial number
    // The CRC starts behind the tag, so 'length' must be at least 16 or the subtraction wraps.
    size_t crcLength = length - 16;
    PutLE16(d + 8, Crc(d + 16, crcLength));
    PutLE16(d + 10, static_cast<uint32_t>(crcLength));
    PutLE32(d + 12, location);
    unsigned sum = 0;
    // Byte 4 is where the sum itself goes, so it stays out; the sum is kept modulo 256.
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum += d[i];
    d[4] = static_cast<uint8_t>(sum);
}

void PutRegid(uint8_t* p, std::string_view id, std::string_view suffix)
{
    std::fill(p, p + 32, uint8_t(0));
    std::copy_n(id.begin(), std::min<size_t>(id.size(), 23), p + 1);
    std::copy_n(suffix.begin(), std::min<size_t>(suffix.size(), 8), p + 24);
}

std::string UdfSuffix() { return std::string("\x02\x01\x00\x00", 4); }
std::string ImplSuffix() { return std::string(2, '\0'); }

void PutCharspec(uint8_t* p)
{
    std::fill(p, p + 64, uint8_t(0));
    PutText(p + 1, "OSTA Compressed Unicode");
}

std::string Compress(const std::u16string& s)
{
    bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
    std::string out(1, static_cast<char>(wide ? 16 : 8));
    for (char16_t c : s) {
        if (wide)
            out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

void PutDString(uint8_t* p, size_t field, const std::u16string& s)
{
    std::fill(p, p + field, uint8_t(0));
    if (s.empty())
        return;
    std::u16string cut = s;
    // Compressed again each round, since losing the last wide character halves the rest. A 32-byte
    // field holds 30 narrow or 15 wide characters beside the compression id and the length byte. A
    // high surrogate left at the end goes too, so no pair is split.
    while (!cut.empty() && Compress(cut).size() > field - 1) {
        cut.pop_back();
        if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF)
            cut.pop_back();
    }
    if (cut.empty())
        return;
    std::string bytes = Compress(cut);
    std::copy(bytes.begin(), bytes.end(), p);
    p[field - 1] = static_cast<uint8_t>(bytes.size());
}

} // namespace iso::udf
