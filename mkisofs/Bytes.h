// Little, big and both-endian fields of ISO 9660 and ECMA-167 records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace iso {

// Stores integers one byte at a time by shifting, so the result depends neither on the machine's
// byte order nor on the alignment of p. Bits above the field's width are dropped. No bounds are
// checked: the caller has to provide the room.
inline void Put8(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v); }
inline void PutLE16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutBE16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
inline void PutLE64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Little-endian copy first, big-endian copy right after it: 0x0102 becomes 02 01 01 02.
inline void PutBoth16(uint8_t* p, uint32_t v)
{
    PutLE16(p, v);
    PutBE16(p + 2, v);
}
inline void PutBoth32(uint8_t* p, uint32_t v)
{
    PutLE32(p, v);
    PutBE32(p + 4, v);
}
// Copies the whole text and adds no terminator, so the field must have room for s.size() bytes.
inline void PutText(uint8_t* p, std::string_view s) { std::memcpy(p, s.data(), s.size()); }
// A field of a-/d-characters: the text cut to the field, blanks after it.
inline void PutPadded(uint8_t* p, size_t field, std::string_view s)
{
    std::memset(p, ' ', field);
    std::memcpy(p, s.data(), s.size() < field ? s.size() : field);
}

} // namespace iso
