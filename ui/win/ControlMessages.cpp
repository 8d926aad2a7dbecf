// Messages of controls: the mouse and its capture, keys, focus, the cursor, painting, and the
// notifications a parent window passes on to the child control they are about.
#include "ui/Controls.h"

#include "ui/Forms.h"
#include "ui/PaintDC.h"

namespace {
// Windows puts the buttons, Shift and Control into the message, but not Alt. That is read from the
// key state, which is negative while the key is down.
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

// The range ends before WM_MOUSEWHEEL, whose coordinates are relative to the screen and must not
// be treated like these.
bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }
} // namespace

// ---- TControl

void TControl::WndProc(TMessage& m)
{
    // Coordinates are signed: while the mouse is captured it can be left of or above the control.
    // 0xFFFB has to be read as -5, not as 65531.
    int x = static_cast<short>(LOWORD(m.LParam));
    int y = static_cast<short>(HIWORD(m.LParam));
    bool graphic = AsWinControl() == nullptr;
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        DefaultHandler(m);
        // With the capture a control without a window also hears of moves and the release outside
        // its bounds.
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
        // Set only by a press on this control, so a release after a press elsewhere does not
        // click. It is cleared before Click() runs, whose handler may do anything, and MouseUp()
        // comes last.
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

// A control without a window has no default handling. TWinControl replaces this with a call to its
// window procedure.
void TControl::DefaultHandler(TMessage&) {}

// ---- TWinControl

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled)
{
    // Searched from the end because PaintControls() paints from the start: of two overlapping
    // controls the later one lies on top and gets the mouse. Windowed children are passed over, as
    // Windows sends them their own messages.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (c->AsWinControl() || !c->Visible() || (!allowDisabled && !c->Enabled()))
            continue;
        if (p.X >= c->Left() && p.Y >= c->Top() && p.X < c->Left() + c->Width() && p.Y < c->Top() + c->Height())
            return c;
    }
    return nullptr;
}

// A captured child gets the message wherever the mouse is. If the captured control belongs to
// another parent, this window keeps the message and none of its graphic children sees it.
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
        TDCState state(dc);
        POINT old;
        // Setting the origin is done here just to learn the old one. The child's offset is then
        // added to it, so painting also lands right in a DC whose origin was already moved: (10,
        // 0) and a child at (20, 20) give (30, 20).
        SetViewportOrgEx(dc, 0, 0, &old);
        OffsetViewportOrgEx(dc, old.x + r.Left, old.y + r.Top, nullptr);
        // Comes after the move of the origin, so that (0, 0) is the child's own corner and it
        // cannot paint outside its bounds.
        IntersectClipRect(dc, 0, 0, r.Width(), r.Height());
        TCanvasOnDC canvas(g->FCanvas, dc);
        g->Paint();
    }
}

void TWinControl::PaintHandler(TMessage& m)
{
    TPaintDC paint(FHandle, reinterpret_cast<HDC>(m.WParam));
    {
        TDCState state(paint.DC());
        PaintWindow(paint.DC());
    }
    // After PaintWindow(), so that the graphic children lie over the window's own drawing.
    PaintControls(paint.DC());
}

// Passes the message to the original procedure of a system control, or else to the default one.
// Without a window m.Result is left as it was.
void TWinControl::DefaultHandler(TMessage& m)
{
    if (FHandle)
        m.Result = CallWindowProcW(FDefWndProc ? FDefWndProc : DefWindowProcW, FHandle, m.Msg, m.WParam, m.LParam);
}

void TWinControl::WndProc(TMessage& m)
{
    // The first helper that returns true ends the handling. A helper may also change the message
    // and return false, as KeyMessage() does, and the later steps then see the changed one.
    if (PaintMessage(m) || FocusMessage(m) || KeyMessage(m) || ChildMessage(m) || CursorMessage(m) ||
        MouseMessage(m))
        return;
    if (m.Msg == WM_WINDOWPOSCHANGED)
        PositionChanged(*reinterpret_cast<WINDOWPOS*>(m.LParam));
    TControl::WndProc(m);
}

bool TWinControl::PaintMessage(TMessage& m)
{
    // A superclassed system control paints itself.
    if (FDefWndProc && FDefWndProc != DefWindowProcW)
        return false;
    switch (m.Msg) {
    case WM_ERASEBKGND: {
        TRect r = ClientRect();
        ::FillRect(reinterpret_cast<HDC>(m.WParam), r.AsRECT(), FBrush.Handle());
        // Tells Windows that the background is done.
        m.Result = 1;
        return true;
    }
    case WM_PAINT:
        PaintHandler(m);
        return true;
    case WM_PRINTCLIENT: {
        // Printing is done as erase and paint into the DC given in WParam. Both go through
        // WindowProc, so a replaced procedure sees them too.
        TMessage erase{WM_ERASEBKGND, m.WParam, 0, 0};
        WindowProc(erase);
        TMessage paint{WM_PAINT, m.WParam, 0, 0};
        WindowProc(paint);
        return true;
    }
    }
    return false;
}

bool TWinControl::FocusMessage(TMessage& m)
{
    switch (m.Msg) {
    case WM_SETFOCUS:
        DefaultHandler(m);
        // The form remembers which control last had the focus. The form itself must not become its
        // own active control.
        if (TCustomForm* form = GetParentForm(this); form && form != this)
            form->FActiveControl = this;
        Perform(CM_ENTER);
        return true;
    case WM_KILLFOCUS:
        DefaultHandler(m);
        Perform(CM_EXIT);
        return true;
    case CM_ENTER:
        if (OnEnter)
            OnEnter(this);
        return true;
    case CM_EXIT:
        if (OnExit)
            OnExit(this);
        return true;
    }
    return false;
}

bool TWinControl::KeyMessage(TMessage& m)
{
    // The events may change the key or swallow it (zero); what is left goes on to the window.
    WPARAM result = 0;
    switch (m.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        if (Application)
            Application->CancelHint();
        WORD key = static_cast<WORD>(m.WParam);
        KeyDown(key, KeyboardShiftState());
        result = key;
        break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(m.WParam);
        KeyUp(key, KeyboardShiftState());
        result = key;
        break;
    }
    case WM_CHAR: {
        char16_t key = static_cast<char16_t>(m.WParam);
        KeyPress(key);
        result = key;
        break;
    }
    default:
        return false;
    }
    if (result == 0)
        return true;
    // Returning false lets WndProc() go on with the changed key: if KeyPress() turns 'a' (97) into
    // 'A' (65), the window gets 65.
    m.WParam = result;
    return false;
}

// Windows sends these to the parent, although they concern a child. They go on to that child as
// CN_ messages, numbered CN_BASE plus the original, and its result becomes the answer. The test
// against this window keeps a message about itself from going round in circles.
bool TWinControl::ChildMessage(TMessage& m)
{
    switch (m.Msg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (TWinControl* child = FromHandle(reinterpret_cast<HWND>(m.LParam)); child && child != this) {
            m.Result = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
            return true;
        }
        return false;
    case WM_NOTIFY:
        if (auto* hdr = reinterpret_cast<NMHDR*>(m.LParam)) {
            if (TWinControl* child = FromHandle(hdr->hwndFrom); child && child != this) {
                m.Result = child->Perform(CN_NOTIFY, m.WParam, m.LParam);
                return true;
            }
        }
        return false;
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORSTATIC:
    case CN_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        SetTextColor(dc, ColorToRGB(FFont.Color()));
        SetBkColor(dc, ColorToRGB(FBrush.Color()));
        // Windows paints the control's background with this brush after the return. The brush
        // stays the property of FBrush, so it must live on.
        m.Result = reinterpret_cast<LRESULT>(FBrush.Handle());
        return true;
    }
    }
    return false;
}

bool TWinControl::CursorMessage(TMessage& m)
{
    if (m.Msg != WM_SETCURSOR || LOWORD(m.LParam) != HTCLIENT || !Screen)
        return false;
    TCursor cursor = Screen->Cursor();
    // A cursor set for the whole screen wins. Otherwise the graphic child under the pointer
    // decides, even a disabled one, and after that this window. Windows offers the message to
    // parents too, so WParam is checked to see that the pointer is really over this window and not
    // over a child window.
    if (cursor == crDefault && reinterpret_cast<HWND>(m.WParam) == FHandle) {
        POINT pt;
        GetCursorPos(&pt);
        ::ScreenToClient(FHandle, &pt);
        TControl* target = ControlAtPos({pt.x, pt.y}, true);
        cursor = (target ? target : this)->Cursor;
    }
    // Left to the default handling, which sets the cursor of the window class.
    if (cursor == crDefault)
        return false;
    ::SetCursor(Screen->Cursors(cursor));
    m.Result = 1;
    return true;
}

bool TWinControl::MouseMessage(TMessage& m)
{
    if (m.Msg == WM_MOUSELEAVE) {
        if (Application && Application->FMouseControl &&
            (Application->FMouseControl == this || Application->FMouseControl->Parent() == this)) {
            TControl* left = Application->FMouseControl;
            Application->FMouseControl = nullptr;
            left->Perform(CM_MOUSELEAVE);
            Application->CancelHint();
            // Forgotten here, so that coming back to the same control can show its hint again.
            Application->FHintControl = nullptr;
        }
        return false;
    }
    // LParam is the window that gains the capture. If that is this window, the captured child
    // keeps it; otherwise the child is released.
    if (m.Msg == WM_CAPTURECHANGED) {
        if (Application && Application->FCaptureControl && Application->FCaptureControl->Parent() == this &&
            reinterpret_cast<HWND>(m.LParam) != FHandle)
            Application->FCaptureControl = nullptr;
        return false;
    }
    if (!IsMouseMessage(m.Msg))
        return false;
    TControl* target = MouseTarget(m);
    if (m.Msg == WM_MOUSEMOVE && Application) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, FHandle, 0};
        // Windows reports the leaving once per request, so the request is renewed with each move.
        TrackMouseEvent(&tme);
        if (Application->FMouseControl != target) {
            TControl* old = Application->FMouseControl;
            // Changed before the two notifications, so their handlers already find the new
            // control. The old control is told first.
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
        // A graphic child gets the message in its own coordinates.
        int x = static_cast<short>(LOWORD(m.LParam)) - target->Left();
        int y = static_cast<short>(HIWORD(m.LParam)) - target->Top();
        // A press at (25, 25) over a child at (20, 20) arrives there as (5, 5). The casts to WORD
        // keep a negative coordinate in its 16 bits, which TControl::WndProc() reads back as
        // signed.
        m.Result = target->Perform(m.Msg, m.WParam, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        return true;
    }
    if (m.Msg == WM_LBUTTONDOWN) {
        ControlState |= csLButtonDown;
        // Handled completely here, hence the true below: falling through to the end of WndProc()
        // would run MouseDown() twice.
        TControl::WndProc(m);
        ControlState &= ~csLButtonDown;
        return true;
    }
    return false;
}

void TWinControl::PositionChanged(const WINDOWPOS& pos)
{
    if ((pos.flags & SWP_NOSIZE) && (pos.flags & SWP_NOMOVE))
        return;
    RECT r;
    GetWindowRect(FHandle, &r);
    // The rectangle is in screen coordinates, but a child's position counts from its parent. The
    // style is checked because GetParent() returns the owner for a popup window, whose position
    // must stay relative to the screen.
    if (HWND parent = GetParent(FHandle); parent && (GetWindowLongW(FHandle, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    FLeft = r.left;
    FTop = r.top;
    FWidth = r.right - r.left;
    FHeight = r.bottom - r.top;
}

// ---- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

void TCustomControl::PaintWindow(HDC dc)
{
    // Ties FCanvas to the DC while Paint() runs, so that Paint() needs no DC of its own.
    TCanvasOnDC canvas(FCanvas, dc);
    Paint();
}
