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
    return (stretch ? 2 : 0) + (keepAspectRatio ? 4 : 0) + (center ? 1 : 0);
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
