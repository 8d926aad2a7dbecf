// A windowed control's window: its class (ours, or a superclass of a system control), its
// creation and end, and the one window procedure every control's window goes through.
#include "ui/Controls.h"

#include "ui/Forms.h"

namespace {
const wchar_t* const kControlProp = L"TxControl";
// The control whose window is being created, for StdWndProc to attach to the new window. Creation
// messages arrive on the creating thread before CreateWindowExW returns, hence one pointer per
// thread.
thread_local TWinControl* gCreating = nullptr;
int gNextId = 100;
} // namespace

LRESULT CALLBACK StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The window property links a window back to its control, and it stays unset until the block
    // below runs for the first message.
    auto* control = static_cast<TWinControl*>(GetPropW(wnd, kControlProp));
    // Taking gCreating and clearing it at once lets a handler of this very message create another
    // window without the two being confused. FHandle is set here so that handlers can already use
    // it during creation.
    if (!control && gCreating) {
        control = gCreating;
        gCreating = nullptr;
        control->FHandle = wnd;
        if (!control->FDefWndProc)
            control->FDefWndProc = DefWindowProcW;
        SetPropW(wnd, kControlProp, control);
    }
    // Covers windows with no control attached, such as one that still gets a message after
    // WM_NCDESTROY removed the property.
    if (!control)
        return DefWindowProcW(wnd, msg, wParam, lParam);
    TMessage message{msg, wParam, lParam, 0};
    // Exceptions must not travel through the system code that called this procedure, so they end
    // here and go to the application object if there is one. The result is then whatever the
    // handler had stored, or 0.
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
    // The last message a window gets, so the link is cut only after the control has handled it.
    // The comparison leaves FHandle alone if it already names a different window.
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

// ---- TWinControl

HWND TWinControl::Handle()
{
    HandleNeeded();
    return FHandle;
}

// Creating the parent's window also creates those of its children, this one included, so FHandle
// is tested again before CreateWnd. Without the second test the control would get two windows.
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
    // For a child window this argument is its identifier; for any other it would be a menu, so it
    // stays null. A recreated child gets a fresh number.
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
        // Each superclass is registered once and then found by name: "EDIT" gives "TxEDIT".
        // Copying the whole system class keeps its extra window bytes, which the system procedure
        // relies on.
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
        // Registered on first use; later windows with the same class name share that registration,
        // including its ClassStyle.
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
    // Must be set before CreateWindowExW, because StdWndProc handles messages during that call and
    // would otherwise fall back to DefWindowProcW.
    FDefWndProc = baseProc;
    gCreating = this;
    HWND wnd = CreateWindowExW(p.ExStyle, className.c_str(), W(p.Caption), p.Style, p.X, p.Y, p.Width, p.Height,
                               p.WndParent, id, instance, nullptr);
    // If creation failed before any message came, the pointer is still set, and the next
    // unattached window on this thread would claim this control.
    gCreating = nullptr;
    FHandle = wnd;
    ControlState &= ~csCreating;
    if (!FHandle)
        throw Exception("Error creating window");
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), 0);
    // Works on a copy of the list, since creating a window runs handlers that may change
    // FControls. Children that already have a window are skipped.
    for (TControl* child : std::vector<TControl*>(FControls))
        if (TWinControl* win = child->AsWinControl(); win && !win->FHandle)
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
    // Has to come before the window is destroyed, as GetCapture would no longer return this handle
    // afterwards.
    if (Application && Application->FCaptureControl && GetCapture() == FHandle)
        Application->FCaptureControl = nullptr;
    DestroyWnd();
    FHandle = nullptr;
}

// Runs CreateParams again, so changed properties reach the new window, and CreateWnd brings back
// the children's windows. A control without a window is left so; it picks up the changes when its
// handle is first needed.
void TWinControl::RecreateWnd()
{
    if (!FHandle)
        return;
    DestroyHandle();
    HandleNeeded();
}
