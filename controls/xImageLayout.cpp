/*
 * Works out rectangles, icon image choices and composed GIF frames without touching a window.
 * ImagePlacement hands icons the whole inner area; ChooseIconImage and IconTargetRect pick and
 * place an image inside a rectangle, steered by the bits from ImageIconFlags. TGifComposer keeps
 * its last bitmap with the index, brush and transparent colour, so a step to the next frame
 * usually costs one drawing, while a jump rebuilds from an earlier frame. Reset must come between
 * two different GIFs, because Render recognises its cache by index alone.
 */
#include "controls/xImageLayout.h"

#include <algorithm>
#include <cstdlib>

int MulDivRound(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    long long p = (long long)number * numerator;
    long long d = denominator;
    bool negative = (p < 0) != (d < 0);
    // Adding half the divisor before the truncating division rounds halves up on absolute values;
    // the sign returns afterwards. 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
    long long q = (std::llabs(p) + std::llabs(d) / 2) / std::llabs(d);
    return int(negative ? -q : q);
}

TRect32 ImagePlacement(const TImagePlacementInput& in)
{
    const int m = in.Margin;
    const int iw = in.Width - 2 * m, ih = in.Height - 2 * m;
    const TRect32 inner{m, m, in.Width - m, in.Height - m};
    int scale = std::max(1, in.Scale);
    int w = in.GraphicWidth / scale, h = in.GraphicHeight / scale;
    if (in.Tile || in.Icon)
        return inner;
    if (in.Stretch && !in.KeepAspectRatio)
        return inner;
    if (in.Stretch) {
        const int gw = in.GraphicWidth, gh = in.GraphicHeight;
        if (iw <= 0 || ih <= 0 || gw <= 0 || gh <= 0)
            return inner; // no ratio to keep
        // The tighter axis fills the area and the other is centred. 400 x 200 in 100 x 100
        // compares 4 with 2, so the height becomes 50 and the top lies 25 below the margin.
        if (double(gw) / iw > double(gh) / ih) {
            int hh = MulDivRound(gh, iw, gw);
            int top = m + (ih - hh) / 2;
            return {m, top, m + iw, top + hh};
        }
        int ww = MulDivRound(gw, ih, gh);
        int left = m + (iw - ww) / 2;
        return {left, m, left + ww, m + ih};
    }
    if (in.Center) {
        int left = m + (iw - w) / 2, top = m + (ih - h) / 2;
        return {left, top, left + w, top + h};
    }
    return {m, m, m + w, m + h};
}

int ImageIconFlags(bool stretch, bool keepAspectRatio, bool center)
{
    return (stretch ? difStretch : 0) + (keepAspectRatio ? difAspectRatio : 0) + (center ? difCenter : 0);
}

int ChooseIconImage(const TKIcon& icon, int w, int h, int depth, int flags)
{
    int best = -1, bw = 0, bh = 0, bd = 0;
    for (int i = 0; i < icon.IconCount(); ++i) {
        const TKIconImage& im = icon.Images(i);
        if (im.Width > w || im.Height > h || im.Bpp > depth)
            continue;
        // A bigger image must win in both dimensions; at equal size only a greater depth replaces
        // the earlier choice.
        if ((im.Width > bw && im.Height > bh) || (im.Width == bw && im.Height == bh && im.Bpp > bd)) {
            best = i, bw = im.Width, bh = im.Height, bd = im.Bpp;
        }
    }
    // Nothing fits, so the first image serves; the icon must therefore hold at least one.
    if (best < 0) {
        best = 0;
        bw = icon.Images(0).Width, bh = icon.Images(0).Height, bd = icon.Images(0).Bpp;
    }
    // Stretching prefers scaling down to scaling up. With images of 16, 32 and 48 pixels at equal,
    // allowed depth and a 40 pixel target, the first pass stops at 32 and this one moves on to 48.
    if (flags & difStretch) {
        for (int i = 0; i < icon.IconCount(); ++i) {
            const TKIconImage& im = icon.Images(i);
            if (im.Width >= bw && im.Height >= bh && im.Bpp <= depth && im.Bpp >= bd)
                best = i, bw = im.Width, bh = im.Height, bd = im.Bpp;
        }
    }
    return best;
}

TRect32 IconTargetRect(const TRect32& rect, int w, int h, int flags)
{
    int W = rect.Width(), H = rect.Height();
    if ((flags & difStretch) && (flags & difAspectRatio)) {
        // An empty rectangle is returned before the ratios below could divide by zero.
        if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
            return {rect.Left, rect.Top, rect.Left, rect.Top};
        if (static_cast<double>(h) / H >= static_cast<double>(w) / W) {
            int width = MulDivRound(w, H, h);
            int left = rect.Left + (W - width) / 2;
            return {left, rect.Top, left + width, rect.Top + H};
        }
        int height = MulDivRound(h, W, w);
        int top = rect.Top + (H - height) / 2;
        return {rect.Left, top, rect.Left + W, top + height};
    }
    if (flags & difStretch)
        return rect;
    int left = rect.Left, top = rect.Top;
    if (flags & difCenter) {
        left += (W - w) / 2;
        top += (H - h) / 2;
    }
    return {left, top, left + w, top + h};
}

int GifFrameDelay(const TJvGIFImage& gif, int index)
{
    if (gif.Count() < 2 || index < 0 || index >= gif.Count())
        return 0;
    return std::clamp(gif.Frames(index).Delay, 50, 10000);
}

namespace {
TColor32 Opaque(uint32_t bgr)
{
    return Color32(uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16));
}
void FillFrameRect(TBitmap32& b, const TJvGIFFrame& f, uint32_t brush)
{
    b.FillRect({f.Left, f.Top, f.Left + f.Width, f.Top + f.Height}, Opaque(brush));
}
} // namespace

void TGifComposer::Reset()
{
    FFrame.reset();
    FIndex = -1;
    FTransColor = NoColor;
}

TBitmap32* TGifComposer::Render(const TJvGIFImage& gif, int index, uint32_t& transColor, uint32_t windowColor)
{
    FDrawn = 0;
    if (gif.Count() == 0 || gif.Empty())
        return nullptr;
    index = std::clamp(index, 0, gif.Count() - 1);
    // Only the direct successor can build on the cached bitmap. Disposal 3 asks for the picture
    // from before the last frame, which is not kept, so that case is rebuilt. Rendering the same
    // index again is a rebuild too.
    const bool incremental = FFrame && FIndex == index - 1 && FIndex >= 0 && gif.Frames(FIndex).Disposal != 3;
    std::unique_ptr<TBitmap32> fresh;
    TBitmap32* b;
    if (incremental) {
        b = FFrame.get();
        transColor = FTransColor;
        if (gif.Frames(FIndex).Disposal == 2)
            FillFrameRect(*b, gif.Frames(FIndex), FBrush);
    } else {
        FFrame.reset();
        FIndex = -1;
        transColor = NoColor;
        fresh = std::make_unique<TBitmap32>(gif.ScreenWidth(), gif.ScreenHeight());
        b = fresh.get();
        // Background from the frame the GIF itself stands on, whatever frame is composed.
        int own = std::clamp(gif.FrameIndex(), 0, gif.Count() - 1);
        uint32_t frameTrans = gif.Frames(own).TransparentColor();
        if (frameTrans != NoColor) {
            transColor = frameTrans;
            FBrush = frameTrans;
        } else if (gif.BackgroundColor() != NoColor && gif.Transparent()) {
            FBrush = gif.BackgroundColor();
        } else {
            FBrush = windowColor & 0xFFFFFF;
        }
        b->Clear(Opaque(FBrush));
        // Start at the nearest frame that hides everything before it.
        int i = index;
        // A full-screen frame without transparency hides what came before. One with disposal 2
        // also works as a start, since it leaves just the brush colour, but not as the target
        // itself, which is still to be shown.
        auto covers = [&](int k) {
            const TJvGIFFrame& f = gif.Frames(k);
            bool full = f.Width == gif.ScreenWidth() && f.Height == gif.ScreenHeight() && f.Left == 0 && f.Top == 0;
            return full && (f.TransparentColor() == NoColor || (f.Disposal == 2 && k < index));
        };
        while (i > 0 && !covers(i))
            --i;
        for (int j = i; j < index; ++j) {
            const TJvGIFFrame& f = gif.Frames(j);
            if (f.Disposal == 0 || f.Disposal == 1) {
                f.DrawTo(*b, true);
                ++FDrawn;
            } else if (f.Disposal == 2 && j > i) {
                // A disposal 2 frame is not drawn, as its area would be wiped anyway. The start
                // frame needs no wipe on the freshly cleared bitmap. Disposal 3 frames fall
                // through both tests and leave no trace.
                FillFrameRect(*b, f, FBrush);
            }
        }
    }
    gif.Frames(index).DrawTo(*b, true);
    ++FDrawn;
    if (fresh)
        FFrame = std::move(fresh);
    FIndex = index;
    FTransColor = transColor;
    return FFrame.get();
}
