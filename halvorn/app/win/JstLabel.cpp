/*
 * Paints the justified label with GDI's ANSI calls and sizes it to its text. DoDrawText and
 * AdjustBounds both select the font into a device context before they measure the line height and
 * wrap, because BuildLines measures with whatever font FCanvas's context holds. DoDrawText then
 * gives each line a band, and DrawLine turns the line's extra pixels into character advances.
 */
#include "halvorn/app/JstLabel.h"

#include <algorithm>

TJstLabel::TJstLabel(TComponent* AOwner) : TCustomLabel(AOwner)
{
    WordWrap = true;
    FAutoSize = false;
}

void TJstLabel::SelectFont(HDC dc)
{
    SelectObject(dc, FFont.Handle());
    // One logical unit is one pixel in this mode, as the layout's pixel widths require.
    SetMapMode(dc, MM_TEXT);
}

int32_t TJstLabel::LineHeight(HDC dc)
{
    SIZE size{};
    GetTextExtentPoint32A(dc, "Wg", 2, &size);
    return size.cy;
}

std::vector<TLineObj> TJstLabel::BuildLines(const AnsiString& text, int32_t width)
{
    HDC dc = FCanvas.Handle();
    return ::BuildLines(text, width, [dc](std::string_view part) -> int32_t {
        SIZE size{};
        GetTextExtentPoint32A(dc, part.data(), static_cast<int>(part.size()), &size);
        return size.cx;
    });
}

void TJstLabel::DrawLine(HDC dc, const TRect& rect, const TLineObj& line, UINT options)
{
    RECT r = {rect.Left, rect.Top, rect.Right, rect.Bottom};
    const AnsiString& text = line.LineText();
    if (text.empty()) {
        ExtTextOutA(dc, r.left, r.top, options, &r, "", 0, nullptr);
        return;
    }
    std::vector<INT> extents(text.size());
    INT fit = 0;
    SIZE size{};
    // Sets fit to the number of leading characters whose unstretched width stays within the
    // rectangle plus one pixel; characters beyond that are not drawn.
    if (!GetTextExtentExPointA(dc, text.data(), static_cast<int>(text.size()), r.right - r.left + 1, &fit,
                               extents.data(), &size))
        return;
    static_assert(sizeof(INT) == sizeof(int32_t));
    std::vector<int32_t> advances = LineAdvances(line, reinterpret_cast<const int32_t*>(extents.data()), fit);
    auto draw = [&](const RECT& at) {
        ExtTextOutA(dc, at.left, at.top, options, &at, text.data(), static_cast<UINT>(advances.size()),
                    reinterpret_cast<const INT*>(advances.data()));
    };
    if (Enabled()) {
        draw(r);
        return;
    }
    // Disabled text is drawn twice: the highlight goes first, one pixel right and down, so that
    // the shadow copy lies on top.
    RECT moved = r;
    OffsetRect(&moved, 1, 1);
    SetTextColor(dc, ColorToRGB(clBtnHighlight));
    draw(moved);
    SetTextColor(dc, ColorToRGB(clBtnShadow));
    draw(r);
}

void TJstLabel::DoDrawText(TRect& rect, UINT flags)
{
    const AnsiString text = WideToAnsi(Caption());
    // None for a left-to-right label with the base's flags (expand tabs, word break).
    const UINT options = flags & 0xC86;
    HDC dc = FCanvas.Handle();
    SelectFont(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(FFont.Color()));
    const int32_t h = LineHeight(dc);
    std::vector<TLineObj> lines = BuildLines(text, rect.Right - rect.Left);
    for (size_t k = 0; k < lines.size(); ++k) {
        TLineBand band = LineBand(static_cast<int32_t>(k), h, rect.Bottom);
        TRect lineRect = rect;
        lineRect.Top = band.Top;
        lineRect.Bottom = band.Bottom;
        DrawLine(dc, lineRect, lines[k], options);
    }
}

void TJstLabel::AdjustBounds()
{
    if (!FAutoSize || (ComponentState & csLoading))
        return;
    HDC screen = GetDC(nullptr);
    // Lends the screen's context to the canvas so that BuildLines can measure; it is detached
    // again before ReleaseDC gives the context back.
    FCanvas.SetHandle(screen);
    SelectFont(screen);
    const int32_t h = LineHeight(screen);
    const size_t count = BuildLines(WideToAnsi(Caption()), FWidth).size();
    FCanvas.SetHandle(nullptr);
    ReleaseDC(nullptr, screen);
    SetBounds(FLeft, FTop, FWidth, h * static_cast<int32_t>(count));
}
