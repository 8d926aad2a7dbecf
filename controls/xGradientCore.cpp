/*
 * Turns a style number and two colours into pattern pixels. GradientPattern takes the bitmap size
 * from kShapes, asks Index for the ramp step of each pixel and copies that step's three bytes out
 * of the ramp. Sizes and formulas belong together: within its listed size each style yields steps
 * between 0 and 255, so a change to one needs a check of the other.
 */
#include "controls/xGradientCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TGradientRamp MakeGradientRamp(uint32_t beginRGB, uint32_t endRGB)
{
    TGradientRamp ramp{};
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Bytes of the ramp are blue, green, red; the colour holds red in its low byte.
            int shift = (2 - c) * 8;
            int b = int((beginRGB >> shift) & 0xFF);
            int e = int((endRGB >> shift) & 0xFF);
            // Steps 0 and 255 give the begin and end values exactly. From 200 to 100, step 128
            // gives 200 + (-12800 / 255) = 200 - 50 = 150.
            ramp[size_t(i) * 3 + size_t(c)] = uint8_t(b + ((e - b) * i) / 255); // truncates toward zero
        }
    }
    return ramp;
}

namespace {

// Mirrors 0..511 around the middle: 0 gives 255, 255 and 256 give 0, 511 gives 255.
int Fold(int v) { return v < 256 ? 255 - v : v - 256; }
// The same mirror for the 362-pixel round shapes: 0 gives 180, 180 and 181 give 0, 361 gives 180.
int Half(int v) { return v <= 180 ? 180 - v : v - 181; }
// Distance from the centre. Two legs of 180 make 254.56, rounded to 255, so a 181-pixel quarter
// uses the ramp up to its corner.
int Ring(int a, int b) { return int(std::lround(std::sqrt(double(a) * a + double(b) * b))); }

struct TShape {
    int Width, Height;
};

constexpr TShape kShapes[GradientStyleCount] = {
    {1, 256},   {256, 1},   {1, 512},   {512, 1},   {512, 512}, {256, 512}, {256, 512}, {512, 256},
    {512, 256}, {256, 256}, {256, 256}, {256, 256}, {256, 256}, {362, 362}, {181, 362}, {181, 362},
    {362, 181}, {362, 181}, {181, 181}, {181, 181}, {181, 181}, {181, 181}, {128, 129}, {128, 129},
    {256, 256}, {256, 256}, {129, 256}, {129, 256}, {256, 129}, {256, 129}, {256, 256}, {256, 256},
};

int Index(int style, int x, int y)
{
    switch (style) {
    case 0: return y;
    case 1: return x;
    case 2: return Fold(y);
    case 3: return Fold(x);
    case 4: return std::max(Fold(x), Fold(y));
    case 5: return std::max(x, Fold(y));
    case 6: return std::max(255 - x, Fold(y));
    case 7: return std::max(Fold(x), y);
    case 8: return std::max(Fold(x), 255 - y);
    case 9: return std::max(x, y);
    case 10: return std::max(x, 255 - y);
    case 11: return std::max(255 - x, y);
    case 12: return std::max(255 - x, 255 - y);
    case 13: return Ring(Half(x), 180 - y);
    case 14: return Ring(x, Half(y));
    case 15: return Ring(180 - x, Half(y));
    case 16: return Ring(Half(x), y);
    case 17: return Ring(Half(x), 180 - y);
    case 18: return Ring(x, y);
    case 19: return Ring(x, 180 - y);
    case 20: return Ring(180 - x, y);
    case 21: return Ring(180 - x, 180 - y);
    case 22: return 127 + y - x;
    // On 128 by 129 pixels this runs from 0 at (127, 0) to 255 at (0, 128).
    case 23: return x + y;
    case 24: return std::abs(x - y);
    case 25: return std::abs(x + y - 255);
    case 26: return y < 128 ? 255 - x - y : y - x;
    case 27: return y < 128 ? 127 + x - y : x + y - 128;
    case 28: return x < 128 ? 255 - x - y : x - y;
    case 29: return x < 128 ? 127 + y - x : x + y - 128;
    // The four quadrants meet with step 1 around the centre and reach 255 in each corner.
    case 30:
        if (y < 128)
            return x < 128 ? 255 - x - y : x - y;
        return x < 128 ? y - x : x + y - 255;
    case 31:
        if (y < 128)
            return x < 128 ? 128 + x - y : 383 - x - y;
        return x < 128 ? x + y - 128 : 128 + y - x;
    }
    return -1;
}

} // namespace

bool GradientPatternSize(int style, bool win9x, int& width, int& height)
{
    width = height = 0;
    if (style < 0 || style >= GradientStyleCount)
        return false;
    width = kShapes[style].Width;
    height = kShapes[style].Height;
    if (win9x && (style == 1 || style == 3))
        height = 8; // one-row bitmaps stretch badly there
    return true;
}

int GradientPatternIndex(int style, int x, int y)
{
    int w, h;
    if (!GradientPatternSize(style, false, w, h) || x < 0 || x >= w || y < 0)
        return -1;
    // Styles 1 and 3 also answer for the repeated rows of their 8-row form: style 1 gives 40 at
    // (40, 5) but -1 at (40, 8).
    if (y >= h)
        return (style == 1 || style == 3) && y < 8 ? Index(style, x, 0) : -1;
    return Index(style, x, y);
}

std::vector<uint8_t> GradientPattern(int style, const TGradientRamp& ramp, bool win9x, int& width, int& height)
{
    std::vector<uint8_t> rows;
    if (!GradientPatternSize(style, win9x, width, height))
        return rows;
    rows.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = rows.data();
    for (int y = 0; y < height; ++y) {
        int py = (style == 1 || style == 3) ? 0 : y; // the Windows 9x rows repeat the first
        for (int x = 0; x < width; ++x) {
            // The clamp keeps the lookup inside the ramp should a formula ever leave its range.
            int i = std::clamp(Index(style, x, py), 0, 255);
            const uint8_t* step = &ramp[size_t(i) * 3];
            *out++ = step[0];
            *out++ = step[1];
            *out++ = step[2];
        }
    }
    return rows;
}
