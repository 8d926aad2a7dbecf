// Builds zip archives byte by byte for tests, including the broken and hostile ones.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

struct Item {
    std::string Name;
    std::string Data;
    bool Deflate = true;
    uint16_t Flags = 0;        // 0x0800 for UTF-8 names
    int64_t SizeOverride = -1; // declared size, when it should lie
    int64_t CrcOverride = -1;
    int64_t LocalOffsetOverride = -1; // central header's local offset, when it should lie
    uint16_t MadeBy = 20;             // "version made by": host system in the high byte (0 DOS, 3 Unix, 19 macOS)
    std::string Extra = {};           // the central header's extra fields
};

// One extra field: tag, length, data.
inline std::string ExtraField(uint16_t tag, const std::string& data)
{
    std::string f;
    f += static_cast<char>(tag & 0xFF);
    f += static_cast<char>(tag >> 8);
    f += static_cast<char>(data.size() & 0xFF);
    f += static_cast<char>(data.size() >> 8);
    return f + data;
}

inline void Put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

inline std::string Deflate(const std::string& data)
{
    z_stream z{};
    // Large inputs (a test's bulk) are packed quickly; small ones as a zip tool would.
    const bool bulk = data.size() > (64u << 20);
    deflateInit2(&z, bulk ? 1 : 6, Z_DEFLATED, -MAX_WBITS, 8, bulk ? Z_RLE : Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The archive, with offsets counting from the start of prefix + archive.
inline std::string Build(const std::vector<Item>& items, const std::string& prefix = "")
{
    std::string out = prefix, central;
    for (const Item& it : items) {
        const std::string packed = it.Deflate ? Deflate(it.Data) : it.Data;
        const uint32_t crc = it.CrcOverride >= 0 ? static_cast<uint32_t>(it.CrcOverride)
                                                 : crc32(0, reinterpret_cast<const Bytef*>(it.Data.data()),
                                                         static_cast<uInt>(it.Data.size()));
        const uint32_t size =
            it.SizeOverride >= 0 ? static_cast<uint32_t>(it.SizeOverride) : static_cast<uint32_t>(it.Data.size());
        const uint32_t local = static_cast<uint32_t>(out.size());
        std::string h;
        Put32(h, 0x04034B50);
        Put16(h, 20);
        Put16(h, it.Flags);
        Put16(h, it.Deflate ? 8 : 0);
        Put16(h, 0x6000); // 12:00
        Put16(h, 0x5A21); // 2025-01-01
        Put32(h, crc);
        Put32(h, static_cast<uint32_t>(packed.size()));
        Put32(h, size);
        Put16(h, static_cast<uint32_t>(it.Name.size()));
        Put16(h, 0);
        out += h + it.Name + packed;
        std::string c;
        Put32(c, 0x02014B50);
        Put16(c, it.MadeBy);
        Put16(c, 20);
        Put16(c, it.Flags);
        Put16(c, it.Deflate ? 8 : 0);
        Put16(c, 0x6000);
        Put16(c, 0x5A21);
        Put32(c, crc);
        Put32(c, static_cast<uint32_t>(packed.size()));
        Put32(c, size);
        Put16(c, static_cast<uint32_t>(it.Name.size()));
        Put16(c, static_cast<uint32_t>(it.Extra.size()));
        Put16(c, 0);
        Put16(c, 0);
        Put16(c, 0);
        const bool dir = !it.Name.empty() && it.Name.back() == '/';
        Put32(c, dir ? 0x10 : 0x20);
        Put32(c, it.LocalOffsetOverride >= 0 ? static_cast<uint32_t>(it.LocalOffsetOverride) : local);
        central += c + it.Name + it.Extra;
    }
    const uint32_t cdOffset = static_cast<uint32_t>(out.size());
    out += central;
    std::string e;
    Put32(e, 0x06054B50);
    Put16(e, 0);
    Put16(e, 0);
    Put16(e, static_cast<uint32_t>(items.size()));
    Put16(e, static_cast<uint32_t>(items.size()));
    Put32(e, static_cast<uint32_t>(central.size()));
    Put32(e, cdOffset);
    Put16(e, 0);
    return out + e;
}

// A minimal PE image of the given length: DOS header, PE signature, file header and one section
// whose raw data ends at the image's end.
inline std::string FakeStub(uint32_t length = 1024)
{
    std::string s(length, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(60, 64);
    s.replace(64, 4, std::string("PE\0\0", 4));
    s[64 + 4 + 2] = 1;  // one section
    s[64 + 4 + 16] = 0; // no optional header
    const size_t section = 64 + 24;
    put32(section + 16, length - 512); // raw size
    put32(section + 20, 512);          // raw offset
    return s;
}

// A 32x32 icon file with one image of the given depth; second: the image itself (as RT_ICON holds it).
inline std::pair<std::string, std::string> IconFile(int bits, char fill = '\x5A')
{
    const uint32_t palette = bits <= 8 ? (4u << bits) : 0;
    const uint32_t row = ((32u * bits + 31) / 32) * 4;
    std::string img(40 + palette + row * 32 + 4 * 32, fill);
    std::string h;
    Put32(h, 40);
    Put32(h, 32);
    Put32(h, 64);
    Put16(h, 1);
    Put16(h, static_cast<uint32_t>(bits));
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(img.size() - 40));
    h += std::string(16, '\0');
    img.replace(0, 40, h);
    std::string file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, 1);
    file += std::string("\x20\x20\x00\x00", 4);
    Put16(file, 1);
    Put16(file, static_cast<uint32_t>(bits));
    Put32(file, static_cast<uint32_t>(img.size()));
    Put32(file, 22);
    return {file + img, img};
}

} // namespace ziptest
