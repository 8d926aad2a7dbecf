/*
 * Provides the top-level windows: forms with their placing, closing and modal loop, the screen
 * object and the hint window. Showing a form creates its window, places it once and then displays
 * it. WndProc turns window messages into Close, button clicks and focus changes. Close asks
 * CloseQuery and OnClose what to do, but for a modal form it only sets ModalResult, which the loop
 * in ShowModal waits for. Forms enter and leave the list in Screen as they are built and
 * destroyed, and Application is told when its main form goes.
 */
#include "ui/Forms.h"

#include "ui/Environment.h"
#include "ui/PaintDC.h"
#include "ui/StdCtrls.h"
#include "ui/win/FrameworkWindows.h"

#include <algorithm>
#include <functional>

// Set before the framework objects (150) and the control library (200) start, which may replace it.
__attribute__((init_priority(140))) THintWindowClass HintWindowClass = [](TComponent* owner) {
    return new THintWindow(owner);
};

namespace {
// Enumeration callbacks are plain functions: on i686 they must be stdcall, which a lambda is not.
int CALLBACK CollectFontFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param)
{
    auto* list = reinterpret_cast<std::vector<WideString>*>(param);
    WideString name(reinterpret_cast<const char16_t*>(font->lfFaceName));
    // Windows reports a family once for each character set, so repeats are dropped. Names that
    // begin with @ are the rotated variants for vertical text.
    if (!name.empty() && name[0] != u'@' && std::find(list->begin(), list->end(), name) == list->end())
        list->push_back(name);
    // Nonzero keeps the enumeration going.
    return 1;
}
} // namespace

// ---- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner)
{
    // A form starts hidden, so its window can be created and placed before it is first seen.
    FVisible = false;
    FWidth = 320;
    FHeight = 240;
    ControlStyle |= csAcceptsControls;
    if (Screen)
        Screen->FForms.push_back(this);
}

TCustomForm::~TCustomForm()
{
    ComponentState |= csDestroying;
    // The handler runs while the form's components still exist, so it can use them.
    if (OnDestroy)
        OnDestroy(this);
    DestroyComponents();
    // Hooks of components elsewhere must not see our last messages.
    WindowProc = [this](TMessage& m) { WndProc(m); };
    if (Screen) {
        auto& list = Screen->FForms;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Application must not keep a pointer to a deleted main form.
    if (Application && Application->MainForm() == this)
        Application->SetMainForm(nullptr);
    // Our window goes before the base class takes the children away.
    DestroyHandle();
}

void TCustomForm::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    // A form is a top-level window, not a child, and WS_VISIBLE would show it before PlaceWindow
    // has run.
    p.Style &= ~(WS_CHILD | WS_VISIBLE);
    p.WinClassName = L"TxForm";
    p.ClassStyle = CS_DBLCLKS;
    // Being owned by the application window keeps the form above it and hides the form when that
    // window is minimized.
    p.WndParent = Application ? Application->Handle() : nullptr;
    // Keeps the form's own painting off its child windows.
    p.Style |= WS_CLIPCHILDREN;
    p.ExStyle |= WS_EX_CONTROLPARENT;
    switch (BorderStyle) {
    case bsNone:
        p.Style |= WS_POPUP;
        break;
    case bsSingle:
    case bsToolWindow:
        p.Style |= WS_CAPTION | WS_BORDER;
        break;
    case bsSizeable:
        p.Style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case bsDialog:
        p.Style |= WS_POPUP | WS_CAPTION;
        p.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
        break;
    }
    if (BorderStyle == bsToolWindow)
        p.ExStyle |= WS_EX_TOOLWINDOW;
    // Windows draws the minimize and maximize boxes only beside a system menu, so without
    // biSystemMenu the other icons have no effect. A bsDialog form with all icons set gets just
    // the system menu and close button.
    if (BorderStyle != bsNone && (BorderIcons & biSystemMenu)) {
        p.Style |= WS_SYSMENU;
        if (BorderStyle != bsDialog && BorderStyle != bsToolWindow) {
            if (BorderIcons & biMinimize)
                p.Style |= WS_MINIMIZEBOX;
            if (BorderIcons & biMaximize)
                p.Style |= WS_MAXIMIZEBOX;
        }
    }
}

void TCustomForm::CreateWnd()
{
    TWinControl::CreateWnd();
    if (BorderStyle == bsDialog) {
        // Dialog frames carry no icon.
        SendMessageW(FHandle, WM_SETICON, ICON_BIG, 0);
        SendMessageW(FHandle, WM_SETICON, ICON_SMALL, 0);
    }
}

void TCustomForm::SetClientSize(int width, int height)
{
    TCreateParams p;
    CreateParams(p);
    RECT r{0, 0, width, height};
    // With a window, the frame is measured from the real one: 336 outside and 320 inside make a
    // frame of 16, so a client width of 400 needs 416.
    if (FHandle) {
        RECT window, client;
        GetWindowRect(FHandle, &window);
        GetClientRect(FHandle, &client);
        SetBounds(FLeft, FTop, width + (window.right - window.left) - client.right,
                  height + (window.bottom - window.top) - client.bottom);
        return;
    }
    // Without a window, the frame is worked out from the styles that CreateParams would give it;
    // FALSE means there is no menu bar.
    AdjustWindowRectEx(&r, p.Style, FALSE, p.ExStyle);
    SetBounds(FLeft, FTop, r.right - r.left, r.bottom - r.top);
}

void TCustomForm::PlaceWindow()
{
    // Placing happens on the first show only, so a form that is hidden and shown again stays where
    // the user left it.
    FPlaced = true;
    TCustomForm* center = nullptr;
    if (Position == poOwnerFormCenter)
        center = dynamic_cast<TCustomForm*>(Owner());
    else if (Position == poMainFormCenter && Application)
        center = Application->MainForm();
    int left = FLeft, top = FTop;
    // Also the fallback when there is no form to centre on. The work area leaves out the taskbar;
    // in one from 0 to 1920, a form 320 wide gets left = 800.
    if (Position == poScreenCenter || ((Position == poOwnerFormCenter || Position == poMainFormCenter) && !center)) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        left = work.left + (work.right - work.left - FWidth) / 2;
        top = work.top + (work.bottom - work.top - FHeight) / 2;
    } else if (center && center != this) {
        // Centred on the other form: for one at 200 that is 800 wide, a form 320 wide goes to 200
        // + 240 = 440.
        left = center->Left() + (center->Width() - FWidth) / 2;
        top = center->Top() + (center->Height() - FHeight) / 2;
    }
    // A form larger than its reference would get a negative position; the limit of 0 keeps its top
    // left corner and caption in reach.
    SetBounds(std::max(left, 0), std::max(top, 0), FWidth, FHeight);
}

void TCustomForm::SetVisible(bool visible)
{
    if (visible) {
        // Both PlaceWindow's size and ShowWindow below rely on the window being there.
        HandleNeeded();
        if (!FPlaced)
            PlaceWindow();
        bool was = FVisible;
        FVisible = true;
        // The application window is shown together with the main form, but without taking the
        // activation from it.
        if (Application && Application->MainForm() == this && !IsWindowVisible(Application->Handle()))
            ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
        ShowWindow(FHandle, SW_SHOW);
        // Showing a form that is already visible does not raise OnShow again.
        if (!was && OnShow)
            OnShow(this);
    } else {
        if (!FVisible)
            return;
        FVisible = false;
        if (FHandle)
            ShowWindow(FHandle, SW_HIDE);
        if (OnHide)
            OnHide(this);
    }
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close()
{
    if (FModal) {
        // The loop in ShowModal sees the result, asks CloseQuery and hides the form. A result that
        // is already set is kept.
        if (ModalResult == mrNone)
            ModalResult = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    // This is only the default; OnClose gets the action by reference and can replace it, with
    // caNone to keep the form open.
    TCloseAction action = (Application && Application->MainForm() == this) ? caFree : caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return;
    // For the main form, any action except caNone hides it and ends the application.
    if (Application && Application->MainForm() == this) {
        SetVisible(false);
        Application->Terminate();
        return;
    }
    if (action == caHide)
        SetVisible(false);
    else if (action == caMinimize && FHandle)
        ShowWindow(FHandle, SW_MINIMIZE);
    else if (action == caFree) {
        SetVisible(false);
        // Freed once its own messages are done.
        PostMessageW(Application->Handle(), WM_QT_FREEFORM, 0, reinterpret_cast<LPARAM>(this));
    }
}

int TCustomForm::ShowModal()
{
    if (FVisible || FModal)
        throw Exception("Cannot make a visible window modal");
    // Read before other windows are disabled and this form takes the activation.
    HWND previous = GetActiveWindow();
    HandleNeeded();
    TThreadWindowsDisabled disabled(FHandle);
    FModal = true;
    ModalResult = mrNone;
    // The destructor puts things back even when a handler throws out of the loop. Windows are
    // enabled before the previous one is activated, as a disabled window should not get the
    // activation. It is declared after disabled and so is destroyed while that object still
    // exists.
    struct Restore {
        TCustomForm* form;
        TThreadWindowsDisabled& disabled;
        HWND previous;
        ~Restore()
        {
            disabled.Enable();
            form->FModal = false;
            if (previous && IsWindow(previous))
                SetActiveWindow(previous);
        }
    } restore{this, disabled, previous};
    SetVisible(true);
    SetActiveWindow(FHandle);
    while (true) {
        Application->HandleMessage();
        // Ending the application also ends the modal loop, as a cancel, unless a result has
        // already been chosen.
        if (Application->Terminated() && ModalResult == mrNone)
            ModalResult = mrCancel;
        if (ModalResult != mrNone) {
            if (CloseQuery())
                break;
            // CloseQuery refused, so the result is dropped and the form stays open for another
            // try.
            ModalResult = mrNone;
        }
    }
    // Must come before hiding: if the other windows were still disabled, Windows could activate
    // another program's window instead.
    disabled.Enable();
    SetVisible(false);
    return ModalResult;
}

void TCustomForm::SetActiveControl(TWinControl* control)
{
    FActiveControl = control;
    // Focus moves now only if the form is active; otherwise the stored control gets it on
    // WM_ACTIVATE.
    if (control && FHandle && GetActiveWindow() == FHandle && control->CanFocus())
        ::SetFocus(control->Handle());
}

void TCustomForm::SelectNext(TWinControl* current, bool forward)
{
    // The last argument asks for the previous item, hence the negation. A null current starts from
    // the beginning.
    HWND next = GetNextDlgTabItem(Handle(), current ? current->Handle() : nullptr, !forward);
    if (next)
        ::SetFocus(next);
}

bool TCustomForm::DialogChar(char16_t key)
{
    // Alt+letter: a label's mnemonic focuses its control, a button's clicks it.
    char16_t upper = static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(key)))));
    // A std::function, because the search calls itself for nested controls.
    std::function<bool(TWinControl*)> search = [&](TWinControl* parent) -> bool {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (!c->Visible() || !c->Enabled())
                continue;
            WideString caption = c->Caption();
            size_t amp = 0;
            bool match = false;
            // The first single & marks the mnemonic, while && stands for a plain ampersand and is
            // skipped. In "R&&D &Open" the pair at 1 moves amp to 3, the next & is at 5, and O is
            // compared. An & at the very end is ignored.
            while ((amp = caption.find(u'&', amp)) != WideString::npos && amp + 1 < caption.size()) {
                if (caption[amp + 1] == u'&') {
                    amp += 2;
                    continue;
                }
                char16_t ch = static_cast<char16_t>(reinterpret_cast<uintptr_t>(
                    CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(caption[amp + 1])))));
                match = ch == upper;
                break;
            }
            if (match) {
                if (auto* label = dynamic_cast<TCustomLabel*>(c)) {
                    // A label cannot take the focus itself. If its FocusControl cannot either, the
                    // search goes on.
                    if (label->ShowAccelChar && label->FocusControl && label->FocusControl->CanFocus()) {
                        label->FocusControl->SetFocus();
                        return true;
                    }
                } else if (auto* button = dynamic_cast<TButtonControl*>(c)) {
                    if (button->CanFocus()) {
                        // Focus moves before the click, so the control being left handles its loss
                        // of focus before the button's handler runs.
                        button->SetFocus();
                        button->Click();
                        return true;
                    }
                }
            }
            // A hidden or disabled container was passed over above, together with everything
            // inside it.
            if (TWinControl* win = c->AsWinControl(); win && search(win))
                return true;
        }
        return false;
    };
    return search(this);
}

void TCustomForm::PaintWindow(HDC dc)
{
    TCanvasOnDC canvas(FCanvas, dc);
    Paint();
}

void TCustomForm::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

void TCustomForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_CLOSE:
        Close();
        // The default handling would destroy the window, so the message stops here.
        return;
    case WM_COMMAND:
        // A zero LParam means the command did not come from a control's own notification; the high
        // word is 0 for a menu or dialog key and 1 for an accelerator.
        if (m.LParam == 0 && HIWORD(m.WParam) <= 1) {
            WORD id = LOWORD(m.WParam);
            auto idOf = [](TButtonControl* b) {
                // The id is a WORD from 0 to 65535, so -1 never matches it.
                return b && b->HandleAllocated() ? GetDlgCtrlID(b->Handle()) : -1;
            };
            if (DefaultButton && (id == idOf(DefaultButton) || id == IDOK)) {
                if (DefaultButton->CanFocus())
                    DefaultButton->Click();
                return;
            }
            if (id == IDCANCEL && CancelButton) {
                if (CancelButton->CanFocus())
                    CancelButton->Click();
                return;
            }
            // Enter and Esc without a matching button end here.
            if (id == IDOK || id == IDCANCEL)
                return;
        }
        break;
    case DM_GETDEFID:
        if (DefaultButton && DefaultButton->HandleAllocated() && DefaultButton->CanFocus()) {
            // Tells the dialog keyboard handling which button Enter should press.
            m.Result = MAKELRESULT(GetDlgCtrlID(DefaultButton->Handle()), DC_HASDEFID);
            return;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(m.WParam) != WA_INACTIVE) {
            // A nonzero high word means the window is minimized, so the focus is left alone.
            // Otherwise it goes to the remembered control, then the first tab stop, then the form
            // itself.
            if (!HIWORD(m.WParam)) {
                if (FActiveControl && FActiveControl->CanFocus() && FActiveControl->HandleAllocated())
                    ::SetFocus(FActiveControl->Handle());
                else if (HWND first = GetNextDlgTabItem(FHandle, nullptr, FALSE))
                    ::SetFocus(first);
                else
                    ::SetFocus(FHandle);
            }
            if (OnActivate)
                OnActivate(this);
            return;
        }
        break;
    case WM_SETFOCUS:
        // Focus that lands on the form is handed on to its active control.
        if (FActiveControl && FActiveControl->HandleAllocated() && FActiveControl->CanFocus()) {
            ::SetFocus(FActiveControl->Handle());
            return;
        }
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits itself, so they are masked off: 0xF022 becomes 0xF020,
        // which is SC_MINIMIZE. Minimizing the main form minimizes the application.
        if ((m.WParam & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
            Application->Minimize();
            return;
        }
        break;
    }
    TWinControl::WndProc(m);
}

// ---- TScreen

TScreen::TScreen() : TComponent(nullptr)
{
    FHintFont.SetName(u"Tahoma");
    // A negative height measures the characters without internal leading; 11 pixels at 96 dpi is
    // about 8 points.
    FHintFont.SetHeight(-11);
    FHintFont.SetColor(clInfoText);
}

TCustomForm* TScreen::ActiveForm()
{
    // GetActiveWindow knows only this thread's windows, so the result is null while another
    // program is active.
    HWND active = GetActiveWindow();
    for (TCustomForm* f : FForms)
        if (f->HandleAllocated() && f->Handle() == active)
            return f;
    return nullptr;
}

const std::vector<WideString>& TScreen::Fonts()
{
    if (const auto& forced = Environment::InstalledFontsOverride())
        return *forced;
    if (!FFontsRead) {
        // The list is read once, so fonts installed later do not appear in it.
        FFontsRead = true;
        HDC dc = GetDC(nullptr);
        LOGFONTW lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        EnumFontFamiliesExW(
            dc, &lf,
            CollectFontFamily,
            reinterpret_cast<LPARAM>(&FFonts), 0);
        ReleaseDC(nullptr, dc);
        std::sort(FFonts.begin(), FFonts.end());
    }
    return FFonts;
}

bool TScreen::FontInstalled(const WideString& name)
{
    // Compared without regard to case, so "tahoma" finds "Tahoma".
    for (const WideString& font : Fonts())
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, W(font), -1, W(name), -1) == CSTR_EQUAL)
            return true;
    return false;
}

HCURSOR TScreen::Cursors(TCursor cursor)
{
    // Cursors registered with SetCursors come first, even for the predefined numbers; an unknown
    // number gives the arrow.
    if (auto it = FCursors.find(cursor); it != FCursors.end())
        return it->second;
    const wchar_t* id = IDC_ARROW;
    switch (cursor) {
    case crCross: id = IDC_CROSS; break;
    case crIBeam: id = IDC_IBEAM; break;
    case crHourGlass: id = IDC_WAIT; break;
    case crNo: id = IDC_NO; break;
    case crAppStart: id = IDC_APPSTARTING; break;
    case crHandPoint: id = IDC_HAND; break;
    default: break;
    }
    return LoadCursorW(nullptr, id);
}

void TScreen::SetCursors(TCursor cursor, HCURSOR handle) { FCursors[cursor] = handle; }

void TScreen::SetCursor(TCursor cursor)
{
    // The direct ::SetCursor at the end shows the cursor at once, even if the program handles no
    // messages for a while.
    FCursor = cursor;
    POINT pt;
    GetCursorPos(&pt);
    SetCursorPos(pt.x, pt.y); // lets the window under the cursor set it now
    ::SetCursor(Cursors(cursor == crDefault ? crArrow : cursor));
}

int TScreen::PixelsPerInch() const
{
    HDC dc = GetDC(nullptr);
    int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi;
}

// ---- THintWindow

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner)
{
    FVisible = false;
    SetColor(clInfoBk);
    if (Screen)
        FFont.Assign(Screen->HintFont());
    // Keeps the hint font from being replaced when a parent's font changes.
    FParentFont = false;
}

void THintWindow::CreateParams(TCreateParams& p)
{
    TCustomControl::CreateParams(p);
    // Assigned rather than added, so none of the styles from the base class remain.
    p.Style = WS_POPUP | WS_BORDER;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    p.WinClassName = L"TxHintWindow";
    // Asks Windows to save the pixels under the hint, so hiding it needs less repainting.
    p.ClassStyle = CS_SAVEBITS;
    p.WndParent = Application ? Application->Handle() : nullptr;
}

TRect THintWindow::CalcHintRect(int maxWidth, const AnsiString& hint, void*)
{
    TRect r = Rect(0, 0, maxWidth, 0);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, FFont.Handle());
    WideString text = AnsiToWide(hint);
    // DT_CALCRECT only measures: the text wraps at maxWidth and r shrinks or grows to fit it.
    // DT_NOPREFIX shows & as it is.
    DrawTextW(dc, W(text), -1, r.AsRECT(), DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Room for the border and the inset used in Paint. Text 100 wide gives 106; a border of 1 on
    // each side leaves 104 and the inset of 2 leaves 102, so lines break as measured.
    r.Right += 6;
    r.Bottom += 2;
    return r;
}

void THintWindow::ActivateHint(TRect rect, const AnsiString& hint)
{
    FText = AnsiToWide(hint);
    HandleNeeded();
    SetWindowTextW(FHandle, W(FText));
    // Shown on top without activation, so the user's window keeps the keyboard focus.
    SetWindowPos(FHandle, HWND_TOPMOST, rect.Left, rect.Top, rect.Width(), rect.Height(),
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    FVisible = true;
    // A hint already showing at the same size would otherwise keep its old text.
    Invalidate();
}

void THintWindow::ActivateHintData(TRect rect, const AnsiString& hint, void*) { ActivateHint(rect, hint); }

void THintWindow::ReleaseHandle()
{
    // Only hides the window; the handle stays for the next hint.
    if (FHandle)
        ShowWindow(FHandle, SW_HIDE);
    FVisible = false;
}

void THintWindow::Paint()
{
    TRect r = ClientRect();
    r.Left += 2;
    r.Top += 1;
    FCanvas.Font().Assign(FFont);
    FCanvas.Brush().SetStyle(bsClear);
    HDC dc = FCanvas.Handle();
    SelectObject(dc, FFont.Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(FFont.Color()));
    // Uses the same font and wrapping flags as CalcHintRect, so the text fits the measured size.
    DrawTextW(dc, W(FText), -1, r.AsRECT(), DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}
