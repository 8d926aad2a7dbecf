/*
 * Implements push buttons, labels, edit fields and group boxes. TButton and TCustomEdit wrap the
 * system's BUTTON and EDIT windows: CreateParams turns stored properties into styles, setters also
 * message an existing window where it must follow, and WndProc turns CN_COMMAND notifications into
 * Click() and Change(). TCustomLabel and TGroupBox paint themselves, and a label also measures its
 * text to set its own size.
 */
#include "ui/StdCtrls.h"

#include "ui/PaintDC.h"
#include "ui/Themes.h"

// ---- TButton

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner)
{
    FWidth = 75;
    FHeight = 25;
    TabStop = true;
}

TButton::~TButton()
{
    // The form holds plain pointers to its default and cancel buttons, which would dangle once
    // this button is gone.
    if (TCustomForm* form = GetParentForm(this)) {
        if (form->DefaultButton == this)
            form->DefaultButton = nullptr;
        if (form->CancelButton == this)
            form->CancelButton = nullptr;
    }
}

void TButton::SetDefault(bool value)
{
    FDefault = value;
    if (TCustomForm* form = GetParentForm(this)) {
        // The latest button set takes the place. Clearing the property gives it up only if this
        // button holds it, so another button's role is left alone.
        if (value)
            form->DefaultButton = this;
        else if (form->DefaultButton == this)
            form->DefaultButton = nullptr;
    }
    if (FHandle)
        SendMessageW(FHandle, BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::SetCancel(bool value)
{
    FCancel = value;
    if (TCustomForm* form = GetParentForm(this)) {
        if (value)
            form->CancelButton = this;
        else if (form->CancelButton == this)
            form->CancelButton = nullptr;
    }
}

void TButton::CreateParams(TCreateParams& p)
{
    TButtonControl::CreateParams(p);
    p.SystemClass = L"BUTTON";
    p.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (TCustomForm* form = GetParentForm(this)) {
        // Default and cancel set before the button had a form take effect now.
        if (FDefault && !form->DefaultButton)
            form->DefaultButton = this;
        // A button already entered in the form is kept here, whereas SetDefault and SetCancel
        // replace it.
        if (FCancel && !form->CancelButton)
            form->CancelButton = this;
    }
}

void TButton::Click()
{
    // The form gets its result before the inherited Click(), so code run from there sees it and
    // can still change it. A button with mrNone leaves the form's result untouched.
    if (ModalResult != mrNone)
        if (TCustomForm* form = GetParentForm(this))
            form->ModalResult = ModalResult;
    TButtonControl::Click();
}

void TButton::WndProc(TMessage& m)
{
    if (m.Msg == CN_COMMAND) {
        if (HIWORD(m.WParam) == BN_CLICKED)
            Click();
        // Command notifications end here, so those other than a click don't reach the base class.
        return;
    }
    TButtonControl::WndProc(m);
}

// ---- TCustomLabel

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 65;
    FHeight = 17;
}

void TCustomLabel::SetAutoSize(bool value)
{
    FAutoSize = value;
    AdjustBounds();
}

void TCustomLabel::SetCaption(const WideString& text)
{
    TGraphicControl::SetCaption(text);
    AdjustBounds();
}

void TCustomLabel::FontChanged()
{
    TGraphicControl::FontChanged();
    AdjustBounds();
}

void TCustomLabel::DoDrawText(TRect& rect, UINT flags)
{
    WideString text = Caption();
    // When measuring, an empty text or a lone prefix character counts as a space, so an auto-sized
    // label keeps the height of one line.
    if ((flags & DT_CALCRECT) && (text.empty() || (ShowAccelChar && text == u"&")))
        text = u" ";
    if (!ShowAccelChar)
        flags |= DT_NOPREFIX;
    HDC dc = FCanvas.Handle();
    SelectObject(dc, FFont.Handle());
    SetBkMode(dc, TRANSPARENT);
    if (!Enabled()) {
        // Disabled text looks engraved: a light copy one pixel right and down, then the dark one
        // over it. Moving the rectangle back leaves the caller's position as it was, which matters
        // when the text is only measured.
        OffsetRect(rect.AsRECT(), 1, 1);
        SetTextColor(dc, ColorToRGB(clBtnHighlight));
        DrawTextW(dc, W(text), -1, rect.AsRECT(), flags);
        OffsetRect(rect.AsRECT(), -1, -1);
        SetTextColor(dc, ColorToRGB(clBtnShadow));
        DrawTextW(dc, W(text), -1, rect.AsRECT(), flags);
    } else {
        SetTextColor(dc, ColorToRGB(FFont.Color()));
        DrawTextW(dc, W(text), -1, rect.AsRECT(), flags);
    }
}

void TCustomLabel::Paint()
{
    TRect r = ClientRect();
    if (!Transparent) {
        FCanvas.Brush().SetColor(FColor);
        FCanvas.FillRect(r);
    }
    // Indexed by Alignment, so the order must match the enumeration's values.
    static const UINT alignments[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    UINT flags = DT_EXPANDTABS | alignments[Alignment] | (WordWrap ? DT_WORDBREAK : 0);
    // DrawText centers or bottom-aligns only single lines, so the text is measured and moved down
    // instead. In a label 50 high, text 16 high moves by 34 at the bottom and by 17 in the center.
    if (Layout != tlTop) {
        TRect calc = r;
        DoDrawText(calc, flags | DT_CALCRECT);
        int offset = r.Height() - calc.Height();
        if (Layout == tlCenter)
            offset /= 2;
        OffsetRect(r.AsRECT(), 0, offset);
    }
    DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds()
{
    // A label with word wrap keeps the width and height it was given.
    if (!FAutoSize || (ComponentState & csLoading) || WordWrap)
        return;
    HDC screen = GetDC(nullptr);
    TRect r = Rect(0, 0, FWidth, 0);
    {
        // The inner block ends the use of the screen DC before it is released.
        TCanvasOnDC measuring(FCanvas, screen);
        DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT);
    }
    ReleaseDC(nullptr, screen);
    int left = FLeft;
    // Keeps the aligned edge in place. With left 100, width 65 and text 40 wide, a right-justified
    // label moves to 125 and still ends at 165; a centered one moves to 112.
    if (Alignment == taRightJustify)
        left += FWidth - r.Right;
    else if (Alignment == taCenter)
        left += (FWidth - r.Right) / 2;
    SetBounds(left, FTop, r.Right, r.Bottom);
}

// ---- TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    FWidth = 121;
    FHeight = 21;
    TabStop = true;
    FColor = clWindow;
    FBrush.SetColor(clWindow);
}

void TCustomEdit::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    p.SystemClass = L"EDIT";
    p.Style |= ES_AUTOHSCROLL | ES_LEFT;
    if (FReadOnly)
        p.Style |= ES_READONLY;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWnd()
{
    TWinControl::CreateWnd();
    // The limit isn't a window style, so each newly created window has to be told again. To the
    // edit control, 0 means its largest possible limit.
    SendMessageW(FHandle, EM_LIMITTEXT, FMaxLength, 0);
}

void TCustomEdit::SetReadOnly(bool value)
{
    FReadOnly = value;
    if (FHandle)
        SendMessageW(FHandle, EM_SETREADONLY, value, 0);
}

void TCustomEdit::SetMaxLength(int value)
{
    FMaxLength = value;
    if (FHandle)
        SendMessageW(FHandle, EM_LIMITTEXT, value, 0);
}

void TCustomEdit::SelectAll()
{
    if (FHandle)
        SendMessageW(FHandle, EM_SETSEL, 0, -1);
}

int TCustomEdit::SelStart()
{
    // The positions are fetched through pointers because the message's return value has only 16
    // bits for each. Without a window the result is 0.
    DWORD start = 0;
    if (FHandle)
        SendMessageW(FHandle, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    return static_cast<int>(start);
}

int TCustomEdit::SelLength()
{
    DWORD start = 0, end = 0;
    if (FHandle)
        SendMessageW(FHandle, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(end - start);
}

void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomEdit::WndProc(TMessage& m)
{
    if (m.Msg == CN_COMMAND) {
        // A single-line edit also sends EN_CHANGE when the program sets its text, so OnChange
        // isn't limited to typing.
        if (HIWORD(m.WParam) == EN_CHANGE)
            Change();
        return;
    }
    TWinControl::WndProc(m);
}

// ---- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 185;
    FHeight = 105;
    ControlStyle |= csAcceptsControls;
}

void TGroupBox::CreateParams(TCreateParams& p)
{
    TCustomControl::CreateParams(p);
    p.WinClassName = L"TxGroupBox";
    // Lets Tab and the arrow keys reach the controls inside the box, while WS_CLIPCHILDREN keeps
    // its painting off them.
    p.ExStyle |= WS_EX_CONTROLPARENT;
    p.Style |= WS_CLIPCHILDREN;
}

void TGroupBox::Paint()
{
    HDC dc = FCanvas.Handle();
    SelectObject(dc, FFont.Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    TRect r = ClientRect();
    // Lowers the frame's top line to the middle of the caption: text 16 high puts it at 8.
    r.Top += tm.tmHeight / 2;
    DrawEdge(dc, r.AsRECT(), EDGE_ETCHED, BF_RECT);
    WideString text = Caption();
    if (!text.empty()) {
        TRect t = Rect(8, 0, 0, tm.tmHeight);
        DrawTextW(dc, W(text), -1, t.AsRECT(), DT_CALCRECT | DT_SINGLELINE);
        // The opaque background in the box's own color wipes out the frame line behind the
        // caption.
        SetBkColor(dc, ColorToRGB(FColor));
        SetBkMode(dc, OPAQUE);
        SetTextColor(dc, ColorToRGB(Enabled() ? FFont.Color() : clGrayText));
        DrawTextW(dc, W(text), -1, t.AsRECT(), DT_SINGLELINE);
    }
}
