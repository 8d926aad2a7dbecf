// Little-endian fields of zip records: plain readers and writers, a bounds-checked view for bytes
// from outside, and the loop that reads until a buffer is full. No dependencies, no exceptions:
// the self-extractor stub builds this too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipformat {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

inline void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes whose every read is checked against their end: a field that does not fit reads as 0.
class ByteView {
public:
    ByteView(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    size_t Size() const { return FSize; }
    const uint8_t* At(size_t at) const { return FData + at; }
    bool Has(size_t at, size_t count) const { return at <= FSize && count <= FSize - at; }
    uint8_t U8(size_t at) const { return Has(at, 1) ? FData[at] : 0; }
    uint16_t U16(size_t at) const { return Has(at, 2) ? Get16(FData + at) : 0; }
    uint32_t U32(size_t at) const { return Has(at, 4) ? Get32(FData + at) : 0; }
    uint64_t U64(size_t at) const { return Has(at, 8) ? Get64(FData + at) : 0; }

private:
    const uint8_t* FData;
    size_t FSize;
};

// Reads until count bytes are in, the source ends or it fails: read(buffer, n) gives the bytes it
// read, 0 or less for none. Returns the bytes read.
template <class Read>
size_t ReadFull(Read&& read, void* buffer, size_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t want = count - done < (1u << 30) ? count - done : (1u << 30);
        const auto got = read(p + done, static_cast<int32_t>(want));
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace zipformat
