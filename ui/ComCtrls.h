// Common controls: progress bar and track bar.
#pragma once

#include "ui/Controls.h"

// Range and position are kept in fields, so they can be read while no window exists.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int min, int max);
    int Position() const { return FPosition; }
    void SetPosition(int value);

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;

private:
    int FMin = 0, FMax = 100, FPosition = 0;
};

class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int min, int max);
    int Position() const { return FPosition; }
    void SetPosition(int value);
    // Read from the field like the range and position, without asking the window.
    int ThumbLength() const { return FThumbLength; }
    void SetThumbLength(int value);
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    // The progress bar has no such override; here the user can move the thumb, while Position()
    // tells only what FPosition was last set to.
    void WndProc(TMessage& message) override;

private:
    int FMin = 0, FMax = 10, FPosition = 0, FThumbLength = 20;
};
