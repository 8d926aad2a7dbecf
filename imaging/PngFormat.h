// Format facts shared by the PNG reader and writer (internal to the imaging library).
#pragma once

#include "imaging/PngImage.h"

#include <cstdint>
#include <cstdlib>

namespace imaging_detail {

inline constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline int Channels(uint8_t colorType)
{
    switch (colorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: return 1;
    case COLOR_GRAYSCALEALPHA: return 2;
    case COLOR_RGB: return 3;
    case COLOR_RGBALPHA: return 4;
    default: return 0;
    }
}

inline bool ValidCombination(uint8_t colorType, uint8_t depth)
{
    switch (colorType) {
    case COLOR_GRAYSCALE: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case COLOR_PALETTE: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case COLOR_RGB:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return depth == 8 || depth == 16;
    default: return false;
    }
}

// Bytes of a row as the file stores it (without the filter byte).
inline size_t RawRowBytes(const TPNGHeader& h, uint32_t width)
{
    return (size_t(width) * size_t(Channels(h.ColorType)) * h.BitDepth + 7) / 8;
}

inline uint8_t Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

} // namespace imaging_detail
