/*
 * Stores and draws the pixels of a 32-bit bitmap held in one gapless vector, whose length stays
 * FWidth times FHeight because SetSize and Assign set all three together. Sizing, filling and
 * drawing end in Changed, which calls OnChange unless updates are suspended. DrawTo finds a source
 * pixel for each visible target pixel, by direct copy, nearest or bilinear sampling, and sends it
 * through BlendColor32 when the draw mode or master alpha asks for it. Colours are not
 * premultiplied, so sampling and blending weight them by alpha and divide it out again.
 */
#include "imaging/Bitmap32.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

void TBitmap32::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // One zero side empties the whole bitmap: 0 x 50 is stored as 0 x 0.
    if (width == 0 || height == 0)
        width = height = 0;
    // Widening before the multiplication keeps a huge product from overflowing int. The throw
    // comes before any field changes, so the old size and pixels survive it.
    if (int64_t(width) * height > MaxImagePixels)
        throw EOutOfMemory("Bitmap too large");
    FBits.assign(size_t(width) * size_t(height), 0);
    FWidth = width;
    FHeight = height;
    Changed();
}

void TBitmap32::Assign(const TBitmap32& source)
{
    if (&source == this)
        return;
    // OnChange and the update count are not copied: the target keeps its own listener and its own
    // suspension.
    FBits = source.FBits;
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    DrawMode = source.DrawMode;
    MasterAlpha = source.MasterAlpha;
    Resampler = source.Resampler;
    Changed();
}

TColor32 TBitmap32::PixelS(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return 0;
    return Pixel(x, y);
}

void TBitmap32::SetPixelS(int x, int y, TColor32 c)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    SetPixel(x, y, c);
}

void TBitmap32::Clear(TColor32 color)
{
    std::fill(FBits.begin(), FBits.end(), color);
    Changed();
}

void TBitmap32::FillRect(const TRect32& rect, TColor32 color)
{
    int l = std::max(rect.Left, 0), t = std::max(rect.Top, 0);
    int r = std::min(rect.Right, FWidth), b = std::min(rect.Bottom, FHeight);
    // For a rectangle wholly left of the bitmap r is below l; max(l, r) then gives fill an empty
    // range instead of a reversed one.
    for (int y = t; y < b; ++y)
        std::fill(ScanLine(y) + l, ScanLine(y) + std::max(l, r), color);
    Changed();
}

void TBitmap32::ResetAlpha(uint8_t alpha)
{
    const TColor32 a = TColor32(alpha) << 24;
    for (auto& p : FBits)
        p = (p & 0x00FFFFFFu) | a;
    Changed();
}

TColor32 BlendColor32(TColor32 src, TColor32 dst, uint8_t masterAlpha)
{
    // Rounded product of the two alphas: 128 under a master alpha of 128 gives (16384 + 127) / 255
    // = 64.
    const uint32_t sa = (AlphaComponent(src) * uint32_t(masterAlpha) + 127) / 255;
    if (sa == 0)
        return dst;
    if (sa == 255)
        return src | 0xFF000000u;
    const uint32_t da = AlphaComponent(dst);
    // Out alpha in 0..255*255 to keep precision: sa*255 + da*(255-sa).
    const uint32_t outA = sa * 255 + da * (255 - sa);
    if (outA == 0)
        return 0;
    auto channel = [&](uint8_t s, uint8_t d) {
        // Each side counts by its share of the final alpha, and outA / 2 rounds. White at sa 128
        // over opaque black: outA is 65025, the channel (8323200 + 32512) / 65025 = 128.
        return uint8_t((s * sa * 255 + d * da * (255 - sa) + outA / 2) / outA);
    };
    return Color32(channel(RedComponent(src), RedComponent(dst)), channel(GreenComponent(src), GreenComponent(dst)),
                   channel(BlueComponent(src), BlueComponent(dst)), uint8_t((outA + 127) / 255));
}

namespace {

// Bilinear sample of src at (fx, fy) in source pixel coordinates, clamped to the area; the colours are
// weighted by their alpha so that transparent pixels do not bleed their colour into the edges.
TColor32 SampleLinear(const TBitmap32& src, const TRect32& area, double fx, double fy)
{
    fx = std::clamp(fx, double(area.Left), double(area.Right - 1));
    fy = std::clamp(fy, double(area.Top), double(area.Bottom - 1));
    int x0 = int(fx), y0 = int(fy);
    // In the last column or row the second neighbour falls back on the first, so nothing outside
    // the area is read.
    int x1 = std::min(x0 + 1, area.Right - 1), y1 = std::min(y0 + 1, area.Bottom - 1);
    double wx = fx - x0, wy = fy - y0;
    const TColor32 c[4] = {src.Pixel(x0, y0), src.Pixel(x1, y0), src.Pixel(x0, y1), src.Pixel(x1, y1)};
    const double w[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
    double a = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        double wa = w[i] * AlphaComponent(c[i]);
        a += wa;
        r += wa * RedComponent(c[i]);
        g += wa * GreenComponent(c[i]);
        b += wa * BlueComponent(c[i]);
    }
    // Without any alpha there is nothing to divide by; the first pixel's colour is kept at alpha
    // 0.
    if (a <= 0.0)
        return c[0] & 0x00FFFFFFu;
    auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return Color32(byte(r / a), byte(g / a), byte(b / a), byte(a));
}

} // namespace

void TBitmap32::DrawTo(TBitmap32& dst, const TRect32& dstRect, const TRect32& srcRect) const
{
    TRect32 s{std::max(srcRect.Left, 0), std::max(srcRect.Top, 0), std::min(srcRect.Right, FWidth),
              std::min(srcRect.Bottom, FHeight)};
    if (s.IsEmpty() || dstRect.IsEmpty() || dst.Empty() || (MasterAlpha == 0 && DrawMode == dmBlend))
        return;
    const int dl = std::max(dstRect.Left, 0), dt = std::max(dstRect.Top, 0);
    const int dr = std::min(dstRect.Right, dst.Width()), db = std::min(dstRect.Bottom, dst.Height());
    if (dl >= dr || dt >= db)
        return;
    // The scale comes from the full dstRect, not from its visible part, so clipping at the
    // target's edge does not change it.
    const double sx = double(s.Width()) / dstRect.Width(), sy = double(s.Height()) / dstRect.Height();
    const bool sameSize = s.Width() == dstRect.Width() && s.Height() == dstRect.Height();
    // Only dmOpaque at master alpha 255 is a plain copy, which also carries the source alpha over.
    const bool blend = DrawMode == dmBlend || MasterAlpha < 255;
    for (int y = dt; y < db; ++y) {
        TColor32* out = dst.ScanLine(y);
        // Maps pixel centre to pixel centre. With 2 rows stretched to 4 from row 0, sy is 0.5 and
        // target row 1 lands at 1.5 * 0.5 - 0.5 = 0.25: three quarters row 0, one quarter row 1.
        const double fy = s.Top + (y - dstRect.Top + 0.5) * sy - 0.5;
        const int ny = std::clamp(s.Top + int((y - dstRect.Top + 0.5) * sy), s.Top, s.Bottom - 1);
        for (int x = dl; x < dr; ++x) {
            TColor32 c;
            if (sameSize)
                c = Pixel(s.Left + (x - dstRect.Left), s.Top + (y - dstRect.Top));
            else if (Resampler == rkLinear)
                c = SampleLinear(*this, s, s.Left + (x - dstRect.Left + 0.5) * sx - 0.5, fy);
            else
                c = Pixel(std::clamp(s.Left + int((x - dstRect.Left + 0.5) * sx), s.Left, s.Right - 1), ny);
            if (!blend)
                out[x] = c;
            else if (DrawMode == dmBlend)
                out[x] = BlendColor32(c, out[x], MasterAlpha);
            else
                out[x] = BlendColor32(c | 0xFF000000u, out[x], MasterAlpha);
        }
    }
    dst.Changed();
}

void ColorToGrayscale(TBitmap32& dst, const TBitmap32& src, bool preserveAlpha)
{
    if (&dst != &src) {
        // Holds back SetSize's notification, so listeners hear once, after the grey pixels are in
        // place.
        dst.BeginUpdate();
        dst.SetSize(src.Width(), src.Height());
        dst.EndUpdate();
    }
    const size_t n = size_t(src.Width()) * size_t(src.Height());
    // Fetched after SetSize, which may move dst's storage. Working in place is possible because
    // each output pixel depends only on the input pixel at the same index.
    const TColor32* in = src.Bits();
    TColor32* out = dst.Bits();
    for (size_t i = 0; i < n; ++i)
        out[i] = Gray32(Intensity(in[i]), preserveAlpha ? AlphaComponent(in[i]) : 255);
    dst.Changed();
}
