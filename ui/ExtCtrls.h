// The timer.
#pragma once

#include "ui/Controls.h"

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned value);
    TNotifyEvent OnTimer;

private:
    friend LRESULT CALLBACK AppWndProc(HWND, UINT, WPARAM, LPARAM);
    void Update();
    // Static because WM_TIMER brings a timer's id and not its object.
    static bool Fire(UINT_PTR id);
    bool FEnabled = true;
    unsigned FInterval = 1000;
    // 0 can stand for no running timer, as SetTimer returns 0 only on failure.
    UINT_PTR FId = 0;
};
