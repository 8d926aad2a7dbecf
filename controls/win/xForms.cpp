/*
 * Draws a form off-screen on WM_PAINT, with Paint filling the background that WM_ERASEBKGND leaves
 * alone, and builds on it a dialog tied to its owner's window.
 */
#include "controls/xForms.h"

#include "controls/xGraphics.h"
#include "ui/PaintDC.h"
#include "ui/Themes.h"

void TxDoubleBufferedForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_ERASEBKGND:
        m.Result = 0; // Paint draws the background, off-screen
        return;
    case WM_PAINT: {
        // Declared before the buffer because locals are destroyed in reverse order, so the buffer
        // still has a valid context to copy to.
        TPaintDC paintDC(FHandle);
        TRect client = ClientRect();
        // Freed also on an exception, copying what was drawn before EndPaint.
        TxDoubleBufferedBitmap buffer(paintDC.DC(), client.Width(), client.Height());
        HDC memDC = buffer.Canvas().Handle();
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memDC), reinterpret_cast<LPARAM>(memDC));
        TMessage paint{WM_PAINT, reinterpret_cast<WPARAM>(memDC), 0, 0};
        PaintHandler(paint);
        m.Result = 0;
        return;
    }
    }
    TForm::WndProc(m);
}

void TxDoubleBufferedForm::Paint()
{
    // The themed background applies only to a form placed inside a parent; otherwise, or if that
    // drawing fails, the form's own brush fills the area.
    bool drawn = ThemeServices()->ThemesEnabled() && FParent && (ControlStyle & csParentBackground) &&
                 ThemeServices()->DrawParentBackground(FHandle, FCanvas.Handle(), nullptr);
    if (!drawn)
        ::FillRect(FCanvas.Handle(), ClientRect().AsRECT(), FBrush.Handle());
    TForm::Paint();
}

// A null owner becomes Application, which WideInputQuery relies on when called without one.
TxDialog::TxDialog(TComponent* AOwner) : TxDoubleBufferedForm(AOwner ? AOwner : Application) {}

void TxDialog::CreateParams(TCreateParams& p)
{
    TxDoubleBufferedForm::CreateParams(p);
    // Only a windowed owner replaces the parent chosen by the base; the dialog then stays above
    // that window.
    if (auto* owner = dynamic_cast<TWinControl*>(Owner()))
        p.WndParent = owner->Handle();
}

// Any use of the library brings its start-up along.
extern int ControlsStartupAnchor;
[[gnu::used]] static int* const kStartupAnchor = &ControlsStartupAnchor;
