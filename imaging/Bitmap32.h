// The 32-bit ARGB bitmap: TColor32 pixels (alpha 24-31, red 16-23, green 8-15, blue 0-7, not premultiplied),
// rows top to bottom without gaps, with linear/nearest resampling and alpha blending between bitmaps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

using TColor32 = uint32_t;

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
constexpr uint8_t AlphaComponent(TColor32 c) { return uint8_t(c >> 24); }
constexpr uint8_t RedComponent(TColor32 c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenComponent(TColor32 c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueComponent(TColor32 c) { return uint8_t(c); }
// Grey level of a colour as the grey filter sees it (weights 61, 174, 21 of 256).
constexpr uint8_t Intensity(TColor32 c)
{
    return uint8_t((RedComponent(c) * 61u + GreenComponent(c) * 174u + BlueComponent(c) * 21u) >> 8);
}
constexpr TColor32 Gray32(uint8_t level, uint8_t a = 255) { return Color32(level, level, level, a); }

// A rectangle in pixels, right and bottom exclusive (the layout of a Win32 RECT).
struct TRect32 {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
};

enum TDrawMode { dmOpaque, dmBlend };
enum TResamplerKind { rkNearest, rkLinear }; // rkLinear stands for "TLinearResampler"

class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
    TRect32 BoundsRect() const { return {0, 0, FWidth, FHeight}; }

    // New size; all pixels 0 (transparent black). Negative sizes count as 0. Sends a change
    // notification unless updates are suspended. EOutOfMemory past the pixel cap.
    void SetSize(int width, int height);
    void Delete() { SetSize(0, 0); }
    void Assign(const TBitmap32& source); // size, pixels, draw mode, master alpha, resampler

    // Direct pixel access; rows lie top to bottom without gaps.
    TColor32* Bits() { return FBits.data(); }
    const TColor32* Bits() const { return FBits.data(); }
    TColor32* ScanLine(int y) { return FBits.data() + size_t(y) * size_t(FWidth); }
    const TColor32* ScanLine(int y) const { return FBits.data() + size_t(y) * size_t(FWidth); }
    TColor32 Pixel(int x, int y) const { return FBits[size_t(y) * size_t(FWidth) + size_t(x)]; }
    void SetPixel(int x, int y, TColor32 c) { FBits[size_t(y) * size_t(FWidth) + size_t(x)] = c; }
    // Checked forms: outside the bitmap PixelS gives 0 and SetPixelS does nothing.
    TColor32 PixelS(int x, int y) const;
    void SetPixelS(int x, int y, TColor32 c);

    void Clear(TColor32 color);
    void FillRect(const TRect32& rect, TColor32 color); // clipped, no blending
    void ResetAlpha(uint8_t alpha = 255);               // every pixel's alpha

    // Change notifications: BeginUpdate/EndUpdate nest; EndUpdate sends none by itself.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate()
    {
        if (FUpdateCount > 0)
            --FUpdateCount;
    }
    int UpdateCount() const { return FUpdateCount; }
    void Changed()
    {
        if (FUpdateCount == 0 && OnChange)
            OnChange(this);
    }
    std::function<void(TBitmap32*)> OnChange;

    // How this bitmap is drawn onto another one.
    TDrawMode DrawMode = dmOpaque;
    uint8_t MasterAlpha = 255;
    TResamplerKind Resampler = rkNearest;

    // Draws srcRect of this bitmap resampled into dstRect of dst (clipped to dst; parts of dstRect
    // outside dst are cut, not squeezed). dmOpaque copies (scaled by MasterAlpha when below 255,
    // as dmBlend then); dmBlend blends by each pixel's alpha times MasterAlpha.
    void DrawTo(TBitmap32& dst, const TRect32& dstRect, const TRect32& srcRect) const;
    void DrawTo(TBitmap32& dst, const TRect32& dstRect) const { DrawTo(dst, dstRect, BoundsRect()); }
    void DrawTo(TBitmap32& dst, int x, int y) const { DrawTo(dst, {x, y, x + FWidth, y + FHeight}, BoundsRect()); }

private:
    int FWidth = 0, FHeight = 0;
    int FUpdateCount = 0;
    std::vector<TColor32> FBits;
};

// Source over destination, both not premultiplied; the result's alpha is the union of both.
TColor32 BlendColor32(TColor32 src, TColor32 dst, uint8_t masterAlpha = 255);

// Each pixel becomes its intensity; alpha kept when preserveAlpha, else 255. dst may be src.
void ColorToGrayscale(TBitmap32& dst, const TBitmap32& src, bool preserveAlpha = false);

// Largest pixel count a bitmap or decoded image may have (a sanity cap against hostile headers).
constexpr int64_t MaxImagePixels = int64_t(1) << 25;
