#include "ui/Controls.h"

#include "ui/Forms.h"

#include <algorithm>

namespace {
const wchar_t* const kControlProp = L"TxControl";
thread_local TWinControl* gCreating = nullptr;
int gNextId = 100;

TShiftState MouseShift(WPARAM keys)
{
    TShiftState s = 0;
    if (keys & MK_SHIFT)
        s |= ssShift;
    if (keys & MK_CONTROL)
        s |= ssCtrl;
    if (keys & MK_LBUTTON)
        s |= ssLeft;
    if (keys & MK_RBUTTON)
        s |= ssRight;
    if (keys & MK_MBUTTON)
        s |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }
} // namespace

TShiftState KeyboardShiftState()
{
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        s |= ssShift;
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    if (GetKeyState(VK_CONTROL) < 0)
        s |= ssCtrl;
    return s;
}

// ---- TComponent

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    ComponentState |= csDestroying;
    DestroyComponents();
    if (FOwner) {
        auto& list = FOwner->FComponents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        last->FOwner = nullptr;
        delete last;
    }
}

// ---- window procedure

LRESULT CALLBACK StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* control = static_cast<TWinControl*>(GetPropW(wnd, kControlProp));
    if (!control && gCreating) {
        control = gCreating;
        gCreating = nullptr;
        control->FHandle = wnd;
        if (!control->FDefWndProc)
            control->FDefWndProc = DefWindowProcW;
        SetPropW(wnd, kControlProp, control);
    }
    if (!control)
        return DefWindowProcW(wnd, msg, wParam, lParam);
    TMessage message{msg, wParam, lParam, 0};
    try {
        if (control->WindowProc)
            control->WindowProc(message);
        else
            control->WndProc(message);
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(control, &e);
    } catch (...) {
        if (Application)
            Application->HandleException(control, nullptr);
    }
    if (msg == WM_NCDESTROY) {
        RemovePropW(wnd, kControlProp);
        if (control->FHandle == wnd)
            control->FHandle = nullptr;
    }
    return message.Result;
}

TWinControl* TWinControl::FromHandle(HWND wnd)
{
    return wnd ? static_cast<TWinControl*>(GetPropW(wnd, kControlProp)) : nullptr;
}

// ---- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    WindowProc = [this](TMessage& m) { WndProc(m); };
    FFont.OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl()
{
    ComponentState |= csDestroying;
    if (Application) {
        if (Application->FMouseControl == this)
            Application->FMouseControl = nullptr;
        if (Application->FCaptureControl == this)
            Application->FCaptureControl = nullptr;
        if (Application->FHintControl == this)
            Application->CancelHint(), Application->FHintControl = nullptr;
    }
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent)
        return;
    if (FParent) {
        Invalidate();
        FParent->RemoveControl(this);
    }
    FParent = parent;
    if (FParent) {
        FParent->InsertControl(this);
        if (FParentFont)
            FFont.Assign(FParent->Font());
        if (ParentColor)
            SetColor(FParent->Color());
        Invalidate();
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    Invalidate();
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Invalidate();
}

TRect TControl::ClientRect() { return Rect(0, 0, FWidth, FHeight); }

TPoint TControl::ClientToScreen(TPoint p)
{
    if (auto* self = dynamic_cast<TWinControl*>(this); self && self->HandleAllocated()) {
        POINT pt{p.X, p.Y};
        ::ClientToScreen(self->FHandle, &pt);
        return {pt.x, pt.y};
    }
    if (!FParent)
        return p;
    return FParent->ClientToScreen({p.X + FLeft, p.Y + FTop});
}

TPoint TControl::ScreenToClient(TPoint p)
{
    TPoint origin = ClientToScreen({0, 0});
    return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::SetVisible(bool visible)
{
    if (visible == FVisible)
        return;
    VisibleChanging();
    FVisible = visible;
    if (auto* self = dynamic_cast<TWinControl*>(this); self && self->HandleAllocated())
        ShowWindow(self->FHandle, visible ? SW_SHOWNA : SW_HIDE);
    else
        Invalidate();
    if (!visible && FParent)
        FParent->Invalidate();
    Perform(CM_VISIBLECHANGED, visible);
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    if (auto* self = dynamic_cast<TWinControl*>(this); self && self->HandleAllocated())
        EnableWindow(self->FHandle, enabled);
    Perform(CM_ENABLEDCHANGED);
}

bool TControl::Showing() const
{
    for (const TControl* c = this; c; c = c->FParent)
        if (!c->FVisible)
            return false;
    return true;
}

void TControl::SetCaption(const WideString& text)
{
    if (text == FText)
        return;
    FText = text;
    Perform(CM_TEXTCHANGED);
    Invalidate();
}

void TControl::SetParentFont(bool value)
{
    FParentFont = value;
    if (value && FParent)
        FFont.Assign(FParent->Font());
}

void TControl::SetColor(TColor color)
{
    FColor = color;
    ParentColor = false;
    Invalidate();
}

void TControl::FontChanged()
{
    Perform(CM_FONTCHANGED);
    Invalidate();
}

void TControl::ParentFontChanged()
{
    if (FParentFont && FParent) {
        FFont.Assign(FParent->Font());
        FParentFont = true;
    }
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam)
{
    TMessage message{msg, wParam, lParam, 0};
    if (WindowProc)
        WindowProc(message);
    else
        WndProc(message);
    return message.Result;
}

void TControl::Invalidate()
{
    if (FParent && FParent->HandleAllocated() && FVisible) {
        TRect r = BoundsRect();
        InvalidateRect(FParent->FHandle, r.AsRECT(), !(ControlStyle & csOpaque));
    }
}

void TControl::Update()
{
    if (FParent)
        FParent->Update();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

bool TControl::MouseCapture() const { return Application && Application->FCaptureControl == this; }

void TControl::SetMouseCapture(bool capture)
{
    if (!Application)
        return;
    if (capture) {
        TWinControl* owner = dynamic_cast<TWinControl*>(this);
        if (!owner)
            owner = FParent;
        Application->FCaptureControl = this;
        if (owner && owner->HandleAllocated())
            SetCapture(owner->FHandle);
    } else if (Application->FCaptureControl == this) {
        Application->FCaptureControl = nullptr;
        ReleaseCapture();
    }
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::WndProc(TMessage& m)
{
    int x = static_cast<short>(LOWORD(m.LParam));
    int y = static_cast<short>(HIWORD(m.LParam));
    bool graphic = dynamic_cast<TWinControl*>(this) == nullptr;
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        DefaultHandler(m);
        if (graphic && (ControlStyle & csCaptureMouse))
            SetMouseCapture(true);
        if (ControlStyle & csClickEvents)
            ControlState |= csClicked;
        if (m.Msg == WM_LBUTTONDBLCLK && OnDblClick)
            OnDblClick(this);
        MouseDown(mbLeft, MouseShift(m.WParam), x, y);
        return;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        DefaultHandler(m);
        MouseDown(m.Msg == WM_RBUTTONDOWN ? mbRight : mbMiddle, MouseShift(m.WParam), x, y);
        return;
    case WM_LBUTTONUP:
        DefaultHandler(m);
        if (graphic)
            SetMouseCapture(false);
        if (ControlState & csClicked) {
            ControlState &= ~csClicked;
            // A windowed control reports its click itself (BN_CLICKED and the like); a second
            // Click() from here would run every button's action twice.
            if (graphic && x >= 0 && y >= 0 && x < FWidth && y < FHeight)
                Click();
        }
        MouseUp(mbLeft, MouseShift(m.WParam), x, y);
        return;
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        DefaultHandler(m);
        MouseUp(m.Msg == WM_RBUTTONUP ? mbRight : mbMiddle, MouseShift(m.WParam), x, y);
        return;
    case WM_MOUSEMOVE:
        DefaultHandler(m);
        MouseMove(MouseShift(m.WParam), x, y);
        return;
    case CM_ENABLEDCHANGED:
        Invalidate();
        break;
    }
    DefaultHandler(m);
}

void TControl::DefaultHandler(TMessage&) {}

TCustomForm* GetParentForm(TControl* control)
{
    while (control && control->Parent())
        control = control->Parent();
    return dynamic_cast<TCustomForm*>(control);
}

// ---- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

void TGraphicControl::WndProc(TMessage& m) { TControl::WndProc(m); }

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner)
{
    // Clicks of windowed controls come from their own notifications only.
    ControlStyle &= ~csClickEvents;
    FBrush.SetColor(FColor);
}

TWinControl::~TWinControl()
{
    ComponentState |= csDestroying;
    DestroyComponents();
    for (TControl* child : FControls)
        child->FParent = nullptr;
    FControls.clear();
    FTabList.clear();
    DestroyHandle();
}

void TWinControl::InsertControl(TControl* control)
{
    FControls.push_back(control);
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        FTabList.push_back(win);
        if (FHandle && !(control->ComponentState & csDestroying))
            win->HandleNeeded();
    } else if (FHandle) {
        control->Invalidate();
    }
}

void TWinControl::RemoveControl(TControl* control)
{
    FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), control), FTabList.end());
    if (auto* win = dynamic_cast<TWinControl*>(control))
        win->DestroyHandle();
}

int TWinControl::TabOrder() const
{
    if (!FParent)
        return -1;
    auto& list = FParent->FTabList;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int order)
{
    if (!FParent)
        return;
    auto& list = FParent->FTabList;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    order = std::clamp(order, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + order, this);
    FParent->UpdateZOrder();
}

void TWinControl::UpdateZOrder()
{
    // Dialog navigation follows the window order, so the windows follow the tab order.
    HWND after = HWND_TOP;
    for (TWinControl* c : FTabList)
        if (c->FHandle) {
            SetWindowPos(c->FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            after = c->FHandle;
        }
}

HWND TWinControl::Handle()
{
    HandleNeeded();
    return FHandle;
}

void TWinControl::HandleNeeded()
{
    if (FHandle)
        return;
    if (FParent)
        FParent->HandleNeeded();
    if (!FHandle)
        CreateWnd();
}

void TWinControl::CreateParams(TCreateParams& p)
{
    p.Caption = FText;
    p.X = FLeft;
    p.Y = FTop;
    p.Width = FWidth;
    p.Height = FHeight;
    p.Style = WS_CLIPSIBLINGS;
    if (FParent) {
        p.Style |= WS_CHILD;
        p.WndParent = FParent->Handle();
    }
    if (FVisible)
        p.Style |= WS_VISIBLE;
    if (!FEnabled)
        p.Style |= WS_DISABLED;
    if (TabStop)
        p.Style |= WS_TABSTOP;
}

void TWinControl::CreateWnd()
{
    TCreateParams p;
    CreateParams(p);
    ControlState |= csCreating;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HMENU id = (p.Style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextId++)) : nullptr;
    std::wstring className = p.WinClassName;
    WNDPROC baseProc = DefWindowProcW;
    if (p.SystemClass) {
        // A superclass of the system control: its class styles minus CS_PARENTDC, so that the
        // control's painting is clipped away from its own child windows.
        WNDCLASSEXW sys{};
        sys.cbSize = sizeof(sys);
        if (!GetClassInfoExW(nullptr, p.SystemClass, &sys))
            throw Exception("Unknown window class");
        baseProc = sys.lpfnWndProc;
        className = std::wstring(L"Tx") + p.SystemClass;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        if (!GetClassInfoExW(instance, className.c_str(), &wc)) {
            wc = sys;
            wc.cbSize = sizeof(wc);
            wc.style &= ~(CS_PARENTDC | CS_GLOBALCLASS);
            wc.lpfnWndProc = StdWndProc;
            wc.hInstance = instance;
            wc.lpszClassName = className.c_str();
            RegisterClassExW(&wc);
        }
    } else {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        if (!GetClassInfoExW(instance, className.c_str(), &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof(wc);
            wc.style = p.ClassStyle;
            wc.lpfnWndProc = StdWndProc;
            wc.hInstance = instance;
            wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
            wc.lpszClassName = className.c_str();
            RegisterClassExW(&wc);
        }
    }
    FDefWndProc = baseProc;
    gCreating = this;
    HWND wnd = CreateWindowExW(p.ExStyle, className.c_str(), W(p.Caption), p.Style, p.X, p.Y, p.Width, p.Height,
                               p.WndParent, id, instance, nullptr);
    gCreating = nullptr;
    FHandle = wnd;
    ControlState &= ~csCreating;
    if (!FHandle)
        throw Exception("Error creating window");
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), 0);
    for (TControl* child : std::vector<TControl*>(FControls))
        if (auto* win = dynamic_cast<TWinControl*>(child); win && !win->FHandle)
            win->CreateWnd();
    UpdateZOrder();
}

void TWinControl::DestroyWnd()
{
    if (FHandle) {
        // Children's windows go with ours; their objects stay and make new ones later.
        DestroyWindow(FHandle);
    }
}

void TWinControl::DestroyHandle()
{
    if (!FHandle)
        return;
    if (Application && Application->FCaptureControl && GetCapture() == FHandle)
        Application->FCaptureControl = nullptr;
    DestroyWnd();
    FHandle = nullptr;
}

void TWinControl::RecreateWnd()
{
    if (!FHandle)
        return;
    DestroyHandle();
    HandleNeeded();
}

void TWinControl::SetColor(TColor color)
{
    TControl::SetColor(color);
    FBrush.SetColor(color);
}

void TWinControl::SetBounds(int left, int top, int width, int height)
{
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (FHandle)
        SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

TRect TWinControl::ClientRect()
{
    if (FHandle) {
        TRect r;
        GetClientRect(FHandle, r.AsRECT());
        return r;
    }
    return TControl::ClientRect();
}

void TWinControl::SetCaption(const WideString& text)
{
    FText = text;
    if (FHandle)
        SetWindowTextW(FHandle, W(text));
    Perform(CM_TEXTCHANGED);
}

WideString TWinControl::Caption() const
{
    if (!FHandle)
        return FText;
    int n = GetWindowTextLengthW(FHandle);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(FHandle, buf.data(), n + 1);
    return FromW(buf.c_str(), static_cast<size_t>(std::max(n, 0)));
}

void TWinControl::Invalidate()
{
    if (FHandle)
        InvalidateRect(FHandle, nullptr, !(ControlStyle & csOpaque));
}

void TWinControl::Update()
{
    if (FHandle)
        UpdateWindow(FHandle);
}

bool TWinControl::CanFocus()
{
    for (TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus()
{
    if (TCustomForm* form = GetParentForm(this))
        form->FActiveControl = this == form ? form->FActiveControl : this;
    ::SetFocus(Handle());
}

void TWinControl::FontChanged()
{
    if (FHandle) {
        SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), 1);
    }
    for (TControl* child : FControls)
        child->ParentFontChanged();
    TControl::FontChanged();
}

void TWinControl::VisibleChanging() {}

void TWinControl::KeyDown(WORD& key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char16_t& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled)
{
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (dynamic_cast<TWinControl*>(c) || !c->Visible() || (!allowDisabled && !c->Enabled()))
            continue;
        if (p.X >= c->Left() && p.Y >= c->Top() && p.X < c->Left() + c->Width() && p.Y < c->Top() + c->Height())
            return c;
    }
    return nullptr;
}

TControl* TWinControl::MouseTarget(TMessage& m)
{
    if (Application && Application->FCaptureControl && Application->FCaptureControl->Parent() == this)
        return Application->FCaptureControl;
    if (Application && Application->FCaptureControl)
        return this;
    TPoint p{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
    if (TControl* c = ControlAtPos(p, false))
        return c;
    return this;
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC dc)
{
    for (TControl* c : FControls) {
        auto* g = dynamic_cast<TGraphicControl*>(c);
        if (!g || !g->Visible())
            continue;
        TRect r = g->BoundsRect();
        if (!RectVisible(dc, r.AsRECT()))
            continue;
        int saved = SaveDC(dc);
        POINT old;
        SetViewportOrgEx(dc, 0, 0, &old);
        OffsetViewportOrgEx(dc, old.x + r.Left, old.y + r.Top, nullptr);
        IntersectClipRect(dc, 0, 0, r.Width(), r.Height());
        g->FCanvas.SetHandle(dc);
        try {
            g->Paint();
        } catch (...) {
            g->FCanvas.SetHandle(nullptr);
            RestoreDC(dc, saved);
            throw;
        }
        g->FCanvas.SetHandle(nullptr);
        RestoreDC(dc, saved);
    }
}

void TWinControl::PaintHandler(TMessage& m)
{
    PAINTSTRUCT ps{};
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    bool own = dc == nullptr;
    if (own)
        dc = BeginPaint(FHandle, &ps);
    struct EndGuard {
        bool own;
        HWND wnd;
        PAINTSTRUCT* ps;
        ~EndGuard()
        {
            if (own)
                EndPaint(wnd, ps);
        }
    } guard{own, FHandle, &ps};
    int saved = SaveDC(dc);
    try {
        PaintWindow(dc);
    } catch (...) {
        RestoreDC(dc, saved);
        throw;
    }
    RestoreDC(dc, saved);
    PaintControls(dc);
}

void TWinControl::DefaultHandler(TMessage& m)
{
    if (FHandle)
        m.Result = CallWindowProcW(FDefWndProc ? FDefWndProc : DefWindowProcW, FHandle, m.Msg, m.WParam, m.LParam);
}

void TWinControl::WndProc(TMessage& m)
{
    bool system = FDefWndProc && FDefWndProc != DefWindowProcW;
    switch (m.Msg) {
    case WM_ERASEBKGND:
        if (!system) {
            TRect r = ClientRect();
            ::FillRect(reinterpret_cast<HDC>(m.WParam), r.AsRECT(), FBrush.Handle());
            m.Result = 1;
            return;
        }
        break;
    case WM_PAINT:
        if (!system) {
            PaintHandler(m);
            return;
        }
        break;
    case WM_PRINTCLIENT:
        if (!system) {
            TMessage erase{WM_ERASEBKGND, m.WParam, 0, 0};
            WindowProc(erase);
            TMessage paint{WM_PAINT, m.WParam, 0, 0};
            WindowProc(paint);
            return;
        }
        break;
    case WM_SETFOCUS:
        DefaultHandler(m);
        if (TCustomForm* form = GetParentForm(this); form && form != this)
            form->FActiveControl = this;
        Perform(CM_ENTER);
        return;
    case WM_KILLFOCUS:
        DefaultHandler(m);
        Perform(CM_EXIT);
        return;
    case CM_ENTER:
        if (OnEnter)
            OnEnter(this);
        return;
    case CM_EXIT:
        if (OnExit)
            OnExit(this);
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        if (Application)
            Application->CancelHint();
        WORD key = static_cast<WORD>(m.WParam);
        KeyDown(key, KeyboardShiftState());
        if (key == 0)
            return;
        m.WParam = key;
        break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(m.WParam);
        KeyUp(key, KeyboardShiftState());
        if (key == 0)
            return;
        m.WParam = key;
        break;
    }
    case WM_CHAR: {
        char16_t key = static_cast<char16_t>(m.WParam);
        KeyPress(key);
        if (key == 0)
            return;
        m.WParam = key;
        break;
    }
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (TWinControl* child = FromHandle(reinterpret_cast<HWND>(m.LParam)); child && child != this) {
            m.Result = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
            return;
        }
        break;
    case WM_NOTIFY:
        if (auto* hdr = reinterpret_cast<NMHDR*>(m.LParam)) {
            if (TWinControl* child = FromHandle(hdr->hwndFrom); child && child != this) {
                m.Result = child->Perform(CN_NOTIFY, m.WParam, m.LParam);
                return;
            }
        }
        break;
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORSTATIC:
    case CN_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        SetTextColor(dc, ColorToRGB(FFont.Color()));
        SetBkColor(dc, ColorToRGB(FBrush.Color()));
        m.Result = reinterpret_cast<LRESULT>(FBrush.Handle());
        return;
    }
    case WM_SETCURSOR:
        if (LOWORD(m.LParam) == HTCLIENT && Screen) {
            TCursor cursor = Screen->Cursor();
            if (cursor == crDefault && reinterpret_cast<HWND>(m.WParam) == FHandle) {
                POINT pt;
                GetCursorPos(&pt);
                ::ScreenToClient(FHandle, &pt);
                TControl* target = ControlAtPos({pt.x, pt.y}, true);
                cursor = (target ? target : this)->Cursor;
            }
            if (cursor != crDefault) {
                ::SetCursor(Screen->Cursors(cursor));
                m.Result = 1;
                return;
            }
        }
        break;
    case WM_MOUSELEAVE:
        if (Application && Application->FMouseControl &&
            (Application->FMouseControl == this || Application->FMouseControl->Parent() == this)) {
            TControl* left = Application->FMouseControl;
            Application->FMouseControl = nullptr;
            left->Perform(CM_MOUSELEAVE);
            Application->CancelHint();
            Application->FHintControl = nullptr;
        }
        break;
    case WM_CAPTURECHANGED:
        if (Application && Application->FCaptureControl && Application->FCaptureControl->Parent() == this &&
            reinterpret_cast<HWND>(m.LParam) != FHandle)
            Application->FCaptureControl = nullptr;
        break;
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(m.LParam);
        if (!(pos->flags & SWP_NOSIZE) || !(pos->flags & SWP_NOMOVE)) {
            RECT r;
            GetWindowRect(FHandle, &r);
            if (HWND parent = GetParent(FHandle); parent && (GetWindowLongW(FHandle, GWL_STYLE) & WS_CHILD))
                MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
            FLeft = r.left;
            FTop = r.top;
            FWidth = r.right - r.left;
            FHeight = r.bottom - r.top;
        }
        break;
    }
    default:
        break;
    }
    if (IsMouseMessage(m.Msg)) {
        TControl* target = MouseTarget(m);
        if (m.Msg == WM_MOUSEMOVE && Application) {
            TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, FHandle, 0};
            TrackMouseEvent(&tme);
            if (Application->FMouseControl != target) {
                TControl* old = Application->FMouseControl;
                Application->FMouseControl = target;
                if (old)
                    old->Perform(CM_MOUSELEAVE);
                target->Perform(CM_MOUSEENTER);
            }
            Application->ShowHintFor(target);
        } else if (Application && m.Msg != WM_MOUSEMOVE) {
            Application->CancelHint();
        }
        if (target != this) {
            TMessage sub = m;
            int x = static_cast<short>(LOWORD(m.LParam)) - target->Left();
            int y = static_cast<short>(HIWORD(m.LParam)) - target->Top();
            sub.LParam = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
            m.Result = target->Perform(sub.Msg, sub.WParam, sub.LParam);
            return;
        }
        if (m.Msg == WM_LBUTTONDOWN) {
            ControlState |= csLButtonDown;
            TControl::WndProc(m);
            ControlState &= ~csLButtonDown;
            return;
        }
    }
    TControl::WndProc(m);
}

// ---- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

void TCustomControl::PaintWindow(HDC dc)
{
    FCanvas.SetHandle(dc);
    try {
        Paint();
    } catch (...) {
        FCanvas.SetHandle(nullptr);
        throw;
    }
    FCanvas.SetHandle(nullptr);
}
