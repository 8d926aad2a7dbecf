/*
 * Runs the component and control trees on top of Win32 windows. Ownership (FOwner, FComponents)
 * decides who deletes an object, while parentage (FParent, FControls) decides where it shows and
 * whose font and colour it can take over. Many setters store a value, pass it to the window if
 * there is one and announce it through Perform, which goes by way of the replaceable WindowProc.
 * Controls without a window repaint, capture the mouse and map coordinates through their parent;
 * windowed ones use FHandle.
 */
#include "ui/Controls.h"

#include "ui/Forms.h"

#include <algorithm>

// GetKeyState is negative while a key is down, as of the last message this thread took from its
// queue. Shift and Ctrl held together give ssShift | ssCtrl.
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
    // The owner link is cut before the delete, so the child's destructor does not search this
    // list. The list is read afresh each round, because a destructor may delete siblings, which
    // then take themselves out.
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        last->FOwner = nullptr;
        delete last;
    }
}

// ---- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    // Messages sent by Perform go through this hook, so other code can put its own handler in
    // front of WndProc.
    WindowProc = [this](TMessage& m) { WndProc(m); };
    FFont.OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl()
{
    ComponentState |= csDestroying;
    if (Application) {
        // Application keeps plain pointers to controls; those that point here are cleared before
        // the object goes.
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
        // The old place must be invalidated while FParent still points to the old parent.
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
    // Invalidate works from the current bounds, so it runs before and after the change. A control
    // 20 wide moved from 10 to 50 repaints 10 to 30 and 50 to 70.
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
    // Offsets add up until a control with a window can ask Windows. At (10, 5) in a window whose
    // client area starts at screen (100, 200), point (3, 4) becomes (13, 9), then (113, 209).
    if (auto* self = AsWinControl(); self && self->HandleAllocated()) {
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
    // The mapping is taken as a plain shift, so the origin is enough: with origin (110, 205),
    // (113, 209) gives (3, 4).
    TPoint origin = ClientToScreen({0, 0});
    return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::SetVisible(bool visible)
{
    if (visible == FVisible)
        return;
    VisibleChanging();
    FVisible = visible;
    if (auto* self = AsWinControl(); self && self->HandleAllocated())
        ShowWindow(self->FHandle, visible ? SW_SHOWNA : SW_HIDE);
    else
        Invalidate();
    // FVisible is already false here, so Invalidate did nothing for a windowless control; the
    // parent repaints the uncovered area.
    if (!visible && FParent)
        FParent->Invalidate();
    Perform(CM_VISIBLECHANGED, visible);
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    if (auto* self = AsWinControl(); self && self->HandleAllocated())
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
        // Set again in case something run by Assign cleared it, so the control goes on following
        // its parent.
        FParentFont = true;
    }
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Calls the handler directly instead of through the message queue, so it works without a
    // window and the result is ready on return.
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
        // Windows gives capture to windows, not to controls, so a windowless control borrows its
        // parent's and FCaptureControl records which control wants the mouse.
        TWinControl* owner = AsWinControl();
        if (!owner)
            owner = FParent;
        Application->FCaptureControl = this;
        if (owner && owner->HandleAllocated())
            SetCapture(owner->FHandle);
    } else if (Application->FCaptureControl == this) {
        // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED before it returns.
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


// Climbs to the topmost control; the result is null if control is null or the top is not a form.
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
    // Owned components are gone by now, so the controls left here belong to other owners and are
    // only detached. With a null FParent their destructors do not call back into this object.
    for (TControl* child : FControls)
        child->FParent = nullptr;
    FControls.clear();
    FTabList.clear();
    DestroyHandle();
}

void TWinControl::InsertControl(TControl* control)
{
    FControls.push_back(control);
    // The tab list holds windowed controls only. If this window already exists, the child gets its
    // own at once.
    if (auto* win = control->AsWinControl()) {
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
    // The child's window lived inside this one, so it goes too; InsertControl of the next parent
    // asks for a new one. FParent is left for the caller to change.
    if (auto* win = control->AsWinControl())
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
    // Taken out before the clamp, so the limit is the number of other controls. In A, B, C, moving
    // A to 5 clamps to 2 and gives B, C, A.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    order = std::clamp(order, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + order, this);
    FParent->UpdateZOrder();
}

void TWinControl::UpdateZOrder()
{
    // Dialog navigation follows the window order, so the windows follow the tab order.
    HWND after = HWND_TOP;
    // Each window is placed behind the one before it; controls without a window yet are passed
    // over.
    for (TWinControl* c : FTabList)
        if (c->FHandle) {
            SetWindowPos(c->FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            after = c->FHandle;
        }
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
    // The fields are set first, since SetWindowPos sends its size and move messages before it
    // returns.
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
    // The window holds the current text, which the user may have edited. The length can be too
    // high, so the count of characters really copied decides; the extra place is for the
    // terminator.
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
    // One hidden or disabled ancestor is enough to refuse the focus.
    for (TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus()
{
    // The form remembers the control, to give the focus back on its next activation. Focusing the
    // form itself keeps the earlier choice.
    if (TCustomForm* form = GetParentForm(this))
        form->FActiveControl = this == form ? form->FActiveControl : this;
    ::SetFocus(Handle());
}

void TWinControl::FontChanged()
{
    if (FHandle) {
        SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), 1);
    }
    // Children that use the parent font copy it and pass it on to their own children in turn.
    for (TControl* child : FControls)
        child->ParentFontChanged();
    TControl::FontChanged();
}

void TWinControl::VisibleChanging() {}

// The key is passed by reference, so a handler can change it for the caller.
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
