/*
 * Implements a push button that has no window of its own and lives on the mouse messages its
 * parent passes on. A left press sets FDragging. While that is set, moves switch FState between
 * pressed and up as the pointer crosses the edge, and a release inside calls Click(). In a group
 * the release also changes FDown, which keeps the button pressed. Paint() chooses the frame from
 * FState alone.
 */
#include "ui/Buttons.h"

#include "ui/Themes.h"

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 23;
    FHeight = 22;
    // csClickEvents is left out on purpose: MouseUp() calls Click() itself, and with that style
    // TControl would click a second time.
    ControlStyle = csCaptureMouse | csDoubleClicks | csOpaque;
}

void TSpeedButton::SetDown(bool value)
{
    // A button outside a group cannot stay down.
    if (GroupIndex == 0)
        value = false;
    if (value == FDown)
        return;
    FDown = value;
    FState = value ? bsExclusive : bsUp;
    Invalidate();
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TGraphicControl::MouseDown(button, shift, x, y);
    if (button == mbLeft && Enabled()) {
        if (!FDown) {
            FState = bsDown;
            Invalidate();
        }
        FDragging = true;
    }
}

void TSpeedButton::MouseMove(TShiftState shift, int x, int y)
{
    TGraphicControl::MouseMove(shift, x, y);
    if (FDragging) {
        TButtonState state = FDown ? bsExclusive : bsUp;
        if (x >= 0 && x < FWidth && y >= 0 && y < FHeight)
            state = FDown ? bsExclusive : bsDown;
        if (state != FState) {
            FState = state;
            Invalidate();
        }
    }
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TGraphicControl::MouseUp(button, shift, x, y);
    if (!FDragging || button != mbLeft)
        return;
    FDragging = false;
    bool inside = x >= 0 && x < FWidth && y >= 0 && y < FHeight;
    if (GroupIndex == 0) {
        FState = bsUp;
        FMouseInControl = FMouseInControl && inside;
        Invalidate();
    } else if (inside) {
        // A raised button goes down. One that is down comes up only if AllowAllUp permits a group
        // with none pressed. This runs before Click(), so the handler sees the new state.
        SetDown(!FDown || !AllowAllUp ? true : false);
    }
    if (inside)
        Click();
}

void TSpeedButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER:
        if (Enabled() && !FMouseInControl) {
            FMouseInControl = true;
            Invalidate();
        }
        return;
    case CM_MOUSELEAVE:
        if (FMouseInControl) {
            FMouseInControl = false;
            Invalidate();
        }
        return;
    case CM_ENABLEDCHANGED:
        if (!Enabled()) {
            FMouseInControl = false;
            // Disabled in the middle of a press, the button ignores the release that follows.
            FDragging = false;
        }
        break;
    }
    TGraphicControl::WndProc(m);
}

void TSpeedButton::Paint()
{
    HDC dc = FCanvas.Handle();
    TRect r = ClientRect();
    UINT state = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT;
    if (FState == bsDown || FState == bsExclusive)
        state |= DFCS_PUSHED;
    DrawFrameControl(dc, r.AsRECT(), DFC_BUTTON, state);
}
