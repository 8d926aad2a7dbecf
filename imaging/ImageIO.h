// Internal helpers of the image readers: reading a whole stream with a cap, and bounds-checked bytes.
#pragma once

#include "imaging/Graphic.h"

#include <cstdint>
#include <new>
#include <vector>

namespace imaging_detail {

// The rest of the stream from its position; EInvalidGraphic past maxBytes.
std::vector<uint8_t> ReadRest(TStream& stream, int64_t maxBytes);

[[noreturn]] void Fail(const char* what);

// A read cursor over a byte range that fails instead of reading past its end.
class TReader {
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    size_t Pos() const { return FPos; }
    size_t Left() const { return FSize - FPos; }
    bool AtEnd() const { return FPos >= FSize; }
    void Need(size_t n) const
    {
        if (n > FSize - FPos)
            Fail("Image data ends too early");
    }
    uint8_t U8()
    {
        Need(1);
        return FData[FPos++];
    }
    uint16_t U16LE()
    {
        Need(2);
        uint16_t v = uint16_t(FData[FPos] | FData[FPos + 1] << 8);
        FPos += 2;
        return v;
    }
    uint32_t U32LE()
    {
        Need(4);
        uint32_t v = uint32_t(FData[FPos]) | uint32_t(FData[FPos + 1]) << 8 | uint32_t(FData[FPos + 2]) << 16 |
                     uint32_t(FData[FPos + 3]) << 24;
        FPos += 4;
        return v;
    }
    uint32_t U32BE()
    {
        Need(4);
        uint32_t v = uint32_t(FData[FPos]) << 24 | uint32_t(FData[FPos + 1]) << 16 | uint32_t(FData[FPos + 2]) << 8 |
                     uint32_t(FData[FPos + 3]);
        FPos += 4;
        return v;
    }
    const uint8_t* Bytes(size_t n)
    {
        Need(n);
        const uint8_t* p = FData + FPos;
        FPos += n;
        return p;
    }
    void Skip(size_t n) { Bytes(n); }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// Largest image file the readers take in (they read it into memory first).
constexpr int64_t MaxImageFileBytes = int64_t(256) << 20;

// Runs read; on bad data, or data too large for memory (reported as tooLarge), the image is emptied
// by clear before the EInvalidGraphic goes on.
template <class Read, class Clear>
void ReadOrClear(Read&& read, Clear&& clear, const char* tooLarge)
{
    try {
        read();
    } catch (EInvalidGraphic&) {
        clear();
        throw;
    } catch (std::bad_alloc&) {
        clear();
        throw EInvalidGraphic(tooLarge);
    }
}

} // namespace imaging_detail
