/*
 * Provides a single-line edit field with a button docked at its right edge. Window creation and
 * each WM_SIZE lead to LayoutButton, which places the panel holding the button and then has
 * SetEditRect keep the text clear of it. A click, Alt+Down and a plain F4 all end in
 * DoButtonClick. The underlying control is multi-line, so KeyPress, Paste and the WM_CHAR case
 * keep line breaks out.
 */
#include "controls/xComboEdit.h"

#include "controls/xGraphics.h"
#include "ui/SysLibs.h"
#include "ui/Themes.h"

#include <algorithm>

TxComboEdit::TxComboEdit(TComponent* AOwner) : TCustomEdit(AOwner)
{
    SetWidth(136);
    FPanel = new TWinControl(this);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // The panel is as wide as a system scroll bar; 17 stays in force if the query fails.
    int width = 17;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        width = metrics.iScrollWidth;
    FPanel->SetWidth(width);
    FPanel->Show();
    FPanel->SetParent(this);
    FButton = new TxPngButton(this);
    FButton->SetParent(FPanel);
    try {
        auto glyph = LoadPNGResource(GetModuleHandleW(nullptr), u"X_COMBO_EDIT", u"PNG");
        FButton->SetPngGlyph(glyph.get());
    } catch (const Exception&) {
        // A program without the picture still gets a working (blank) button.
    }
    FButton->Show();
    FButton->OnClick = [this](TObject*) { DoButtonClick(); };
    FButton->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
        if (TabStop && CanFocus())
            SetFocus();
    };
    ControlStyle &= ~csSetCaption;
}

TxComboEdit::~TxComboEdit()
{
    // Cleared, not deleted: both were created with this edit as their owner, which frees them.
    FButton = nullptr;
    FPanel = nullptr;
}

void TxComboEdit::DoButtonClick()
{
    if (OnButtonClick)
        OnButtonClick(this);
}

void TxComboEdit::CreateParams(TCreateParams& p)
{
    TCustomEdit::CreateParams(p);
    // EM_SETRECTNP in SetEditRect works only on a multi-line edit, and WS_CLIPCHILDREN stops the
    // edit from painting over the panel.
    p.Style |= ES_MULTILINE | WS_CLIPCHILDREN;
}

void TxComboEdit::CreateWnd()
{
    TCustomEdit::CreateWnd();
    SetEditRect();
    LayoutButton();
}

void TxComboEdit::SetEditRect()
{
    if (!HandleAllocated() || !FPanel)
        return;
    TRect client = ClientRect();
    // A client width of 132 with a 17-pixel panel gives a right edge of 113, which leaves a
    // 2-pixel gap.
    RECT r{0, 0, client.Width() - FPanel->Width() - 2, client.Height() + 1};
    SendMessageW(FHandle, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TxComboEdit::LayoutButton()
{
    if (!FButton || !FPanel)
        return;
    int panelWidth = FPanel->Width();
    if (ThemeServices()->ThemesEnabled() && Win32MajorVersion() < 10)
        FPanel->SetBounds(Width() - panelWidth - 3, -1, panelWidth, Height() - 2);
    else
        FPanel->SetBounds(Width() - panelWidth - 4, 0, panelWidth, Height() - 4);
    SetEditRect();
    FButton->SetBounds(0, 0, FPanel->Width(), FPanel->Height());
}

void TxComboEdit::Paste()
{
    // A path field holds one line: pasted line breaks become spaces, and the paste goes in as
    // typed text so the field's own limits and undo still apply. Blanks stay as pasted; the
    // forms trim where they need to.
    if (!OpenClipboard(FHandle))
        return;
    WideString text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = FromW(p);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    WideString line;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A CR LF pair counts as one break and gives one space, while two bare line feeds give
        // two.
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            line += u' ';
        } else {
            line += c;
        }
    }
    SendMessageW(FHandle, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(W(line)));
}

void TxComboEdit::KeyDown(WORD& key, TShiftState shift)
{
    // The base gets the key by reference and runs first, so a key cleared there no longer opens
    // anything. F4 must come without modifiers, which leaves Alt+F4 alone.
    TCustomEdit::KeyDown(key, shift);
    if ((shift & ssAlt) && key == VK_DOWN)
        DoButtonClick();
    else if (!(shift & (ssShift | ssAlt | ssCtrl)) && key == VK_F4)
        DoButtonClick();
}

void TxComboEdit::KeyPress(char16_t& key)
{
    if (key == 13)
        key = 0;
    TCustomEdit::KeyPress(key);
}

void TxComboEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_SIZE:
        TCustomEdit::WndProc(m);
        if (FButton)
            LayoutButton();
        return;
    case WM_PASTE:
        if (!ReadOnly())
            Paste();
        return;
    case WM_CUT:
        if (ReadOnly())
            return;
        break;
    case WM_CHAR:
        // Line feeds (Ctrl+Enter, Ctrl+J) would make a hidden second line as well.
        if (m.WParam == 10) {
            return;
        }
        break;
    case CM_ENTER:
        // Tabbing in selects the text; with the mouse button down, the click is left to set the
        // caret.
        if (AutoSelect && !(ControlState & csLButtonDown))
            SelectAll();
        TCustomEdit::WndProc(m);
        return;
    case CM_ENABLEDCHANGED:
        TCustomEdit::WndProc(m);
        if (FButton)
            FButton->SetEnabled(Enabled());
        return;
    case WM_GETDLGCODE:
        // DLGC_WANTALLKEYS is left out, so Tab and Enter stay with the dialog although the edit is
        // multi-line.
        m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    TCustomEdit::WndProc(m);
}

// Any use of the library brings its start-up along.
extern int ControlsStartupAnchor;
[[gnu::used]] static int* const kStartupAnchor = &ControlsStartupAnchor;
