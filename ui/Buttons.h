// The speed button: a graphic control that acts as a button.
#pragma once

#include "ui/Controls.h"

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// It has no window of its own, so it can't hold the keyboard focus, and it draws on the canvas
// inherited from TGraphicControl.
class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    bool Down() const { return FDown; }
    void SetDown(bool value);
    // These four are plain fields: setting one runs no code, so a button already on screen needs
    // an Invalidate to show the change.
    int GroupIndex = 0;
    bool AllowAllUp = false;
    bool Flat = false;
    bool Transparent = true;
    bool MouseInControl() const { return FMouseInControl; }
    TButtonState State() const { return FState; }
    void Click() override;

protected:
    void Paint() override;
    void WndProc(TMessage& message) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

    TButtonState FState = bsUp;
    bool FDown = false;
    bool FMouseInControl = false;
    bool FDragging = false;
};
