// A label that wraps its text at spaces and stretches every wrapped line, except the last line
// of a paragraph, to its full width. Drawn with the ANSI text calls of GDI.
#pragma once

#include "halvorn/JstLayout.h"

#include "ui/StdCtrls.h"

class TJstLabel : public TCustomLabel {
public:
    explicit TJstLabel(TComponent* AOwner);

    // Wraps text for a width in pixels, measured with the canvas's font.
    std::vector<TLineObj> BuildLines(const AnsiString& text, int32_t width);

protected:
    // Always draws from the top; the measuring request of the base is not honoured.
    void DoDrawText(TRect& rect, UINT flags) override;
    // With AutoSize on: as tall as its wrapped lines.
    void AdjustBounds() override;

private:
    void SelectFont(HDC dc);
    int32_t LineHeight(HDC dc);
    void DrawLine(HDC dc, const TRect& rect, const TLineObj& line, UINT options);
};
