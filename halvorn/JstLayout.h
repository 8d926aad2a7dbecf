// Line layout of the justified label: wraps an ANSI text at spaces and stretches each wrapped
// line's gaps to the full width. Text is measured through a function, so the layout does not
// depend on a device context.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// One wrapped line.
class TLineObj {
public:
    TLineObj(AnsiString text, int32_t extra, int32_t gaps) : FExtra(extra), FGaps(gaps), FLineText(std::move(text)) {}
    // Pixels to add to gap Index (0 = the rightmost space of the line).
    int32_t GapExtra(int32_t index) const;
    int32_t Extra() const { return FExtra; }
    int32_t Gaps() const { return FGaps; }
    const AnsiString& LineText() const { return FLineText; }

private:
    int32_t FExtra; // pixels to add to the line's gaps so that it fills the width
    int32_t FGaps;  // gaps sharing FExtra; 0 for a line that is not stretched
    AnsiString FLineText;
};

using TTextWidthFunc = std::function<int32_t(std::string_view)>;

// Wraps text for a width in pixels. A carriage return (with an optional line feed after it) is a
// hard break; tabs become stretchable spaces; the last character is kept as it is.
std::vector<TLineObj> BuildLines(const AnsiString& text, int32_t width, const TTextWidthFunc& textWidth);

// Advances for drawing the first fit characters of a line, from the cumulative extents the system
// measured for its prefixes (extents[k] = width of characters 0..k): each space gets its share of
// the line's extra pixels, the first character keeps its own extent.
std::vector<int32_t> LineAdvances(const TLineObj& line, const int32_t* extents, int32_t fit);

inline int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }

// Vertical band of line k in a client rectangle: lines start at the control's top and are
// pinned to the bottom edge (and clipped) when they don't fit.
struct TLineBand {
    int32_t Top;
    int32_t Bottom;
};
inline TLineBand LineBand(int32_t k, int32_t lineHeight, int32_t rectBottom)
{
    return {MinInt(rectBottom, k * lineHeight), MinInt(rectBottom, (k + 1) * lineHeight)};
}
