/*
 * Shows hints in a window with its own frame and background, keeping wide text where the control
 * has it. Both activation methods settle the text and pass it to ShowHintAt, which measures it,
 * places the box by the cursor and shows the window without activating it. Painting goes through
 * WndProc: EraseBackground draws frame and fill, then Paint writes the stored text on top.
 * InstallVistaHintWindow has to run before the application uses this class for its hints.
 */
#include "controls/xHintWindow.h"

#include "controls/xGradient.h"
#include "controls/xGraphics.h"
#include "controls/xHintLayout.h"
#include "ui/PaintDC.h"
#include "ui/SysLibs.h"

namespace {
// Shared by measuring and drawing: with different flags the text could wrap differently from the
// box made for it.
constexpr UINT kTextFlags = DT_LEFT | DT_NOPREFIX | DT_WORDBREAK;
} // namespace

TxVistaHintWindow::TxVistaHintWindow(TComponent* AOwner) : THintWindow(AOwner) {}

void TxVistaHintWindow::CreateParams(TCreateParams& p)
{
    THintWindow::CreateParams(p);
    // EraseBackground paints the frame itself, so a system border would add a second one.
    p.Style &= ~DWORD(WS_BORDER);
}

void TxVistaHintWindow::ActivateHint(TRect rect, const AnsiString& hint) { ShowHintAt(rect, AnsiToWide(hint)); }

void TxVistaHintWindow::ActivateHintData(TRect rect, const AnsiString& hint, void* data)
{
    WideString text = AnsiToWide(hint);
    auto* info = static_cast<THintInfo*>(data);
    // The data is used as a hint record only if its HintData field points back to the record
    // itself.
    if (info && info->HintData == info && !info->HintStr.empty()) {
        // The wide hint of the control, when the application's ANSI text came from it.
        text = AnsiToWide(info->HintStr);
        if (info->HintControl) {
            WideString wide = info->HintControl->Hint;
            // Only the part before the bar is the short hint: "Save|Saves the file" is cut to
            // "Save".
            if (size_t bar = wide.find(u'|'); bar != WideString::npos)
                wide.resize(bar);
            // The wide text replaces the ANSI one only if it converts to exactly that text, so a
            // hint changed on its way here keeps the change.
            if (WideToAnsi(wide) == info->HintStr)
                text = wide;
        }
    }
    ShowHintAt(rect, text);
}

// The rectangle passed in is not used; size and place come from the measured text and the cursor.
void TxVistaHintWindow::ShowHintAt(const TRect&, const WideString& text)
{
    SetCaption(text);
    FText = text;
    POINT cursor{};
    GetCursorPos(&cursor);
    int cursorHeight = GetCursorHeight(GetCursor());
    // The width limits the lines; the height starts at 0 and is set by measuring.
    TRect extent = Rect(0, 0, HintTextMaxWidth(GetSystemMetrics(SM_CXSCREEN)), 0);
    {
        TxCompatibleCanvas measure(nullptr);
        measure.Font().Assign(FFont);
        CalcWideText(measure, text, extent, kTextFlags);
    }
    // The virtual screen spans all monitors, and its origin can be negative when one lies left of
    // or above the primary.
    THintBox box = PlaceHint(cursor.x, cursor.y, cursorHeight, extent.Width(), extent.Height(),
                             GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                             GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    HandleNeeded();
    // For a top-level window this sets the owner, and an owned window stays above its owner.
    if (Application)
        SetWindowLongPtrW(FHandle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(Application->Handle()));
    // Shown at once: no slide or fade.
    SetWindowPos(FHandle, HWND_TOPMOST, box.Left, box.Top, box.Width, box.Height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // The window has already been moved, so the fields are set directly to match it.
    FLeft = box.Left;
    FTop = box.Top;
    FWidth = box.Width;
    FHeight = box.Height;
    FVisible = true;
    Invalidate();
}

void TxVistaHintWindow::EraseBackground(HDC dc)
{
    TCanvas canvas;
    TCanvasOnDC onDC(canvas, dc);
    TRect r = Rect(0, 0, FWidth, FHeight);
    if (FHandle) {
        RECT client;
        GetClientRect(FHandle, &client);
        r = Rect(client.left, client.top, client.right, client.bottom);
    }
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(FrameColor);
    // The whole area gets the frame colour, then all but the outer pixel is painted over: in a
    // window of 100 by 30 the fill is 98 by 28.
    canvas.FillRect(r);
    InflateRect(r.AsRECT(), -1, -1);
    if (Win32MajorVersion() >= 6) {
        PaintGradient(canvas, r, GradientBegin, GradientEnd, 0);
    } else {
        canvas.Brush().SetColor(clInfoBk);
        canvas.FillRect(r);
    }
}

void TxVistaHintWindow::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_ERASEBKGND:
        EraseBackground(reinterpret_cast<HDC>(m.WParam));
        m.Result = 1;
        return;
    case WM_PAINT: {
        TPaintDC paintDC(FHandle);
        RECT client;
        GetClientRect(FHandle, &client);
        // Background and text are both drawn in memory, so the window does not flicker. Declared
        // after paintDC, the buffer is destroyed first, while the device context is still valid.
        TxDoubleBufferedBitmap buffer(paintDC.DC(), client.right, client.bottom);
        HDC memDC = buffer.Canvas().Handle();
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memDC), 0);
        TMessage paint{WM_PAINT, reinterpret_cast<WPARAM>(memDC), 0, 0};
        PaintHandler(paint);
        m.Result = 0;
        return;
    }
    case WM_PRINTCLIENT: {
        // Drawn the same way when someone asks for a copy (tests, magnifiers).
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        EraseBackground(dc);
        TMessage paint{WM_PAINT, m.WParam, 0, 0};
        PaintHandler(paint);
        m.Result = 0;
        return;
    }
    }
    THintWindow::WndProc(m);
}

// The text is inset by 6 pixels at the sides and 4 above and below, so the box must be at least 12
// wider and 8 taller than the measured text.
void TxVistaHintWindow::Paint()
{
    TRect r = ClientRect();
    r.Left += 6;
    r.Right -= 6;
    r.Top += 4;
    r.Bottom -= 4;
    // A clear brush leaves the background visible behind the letters.
    FCanvas.Brush().SetStyle(bsClear);
    FCanvas.Font().Assign(FFont);
    if (Screen)
        FCanvas.Font().SetColor(Screen->HintFont().Color());
    DrawWideText(FCanvas, FText, r, kTextFlags);
}

void InstallVistaHintWindow()
{
    HintWindowClass = [](TComponent* owner) -> THintWindow* { return new TxVistaHintWindow(owner); };
}
