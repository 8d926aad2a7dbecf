#include "controls/xGradient.h"

#include <cstring>

void PaintGradient(TCanvas& canvas, const TRect& rect, TColor beginColor, TColor endColor, uint8_t style)
{
    // The programs run on the NT family only, where one-row patterns stretch well.
    constexpr bool win9x = false;
    TGradientRamp ramp = MakeGradientRamp(ColorToRGB(beginColor), ColorToRGB(endColor));
    int width = 0, height = 0;
    std::vector<uint8_t> rows = GradientPattern(style, ramp, win9x, width, height);
    if (rows.empty())
        return;
    TBitmap pattern; // freed on every path, also when drawing raises
    pattern.SetPixelFormat(pf24bit);
    pattern.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(pattern.ScanLine(y), rows.data() + size_t(y) * size_t(width) * 3, size_t(width) * 3);
    canvas.StretchDraw(rect, &pattern);
}
