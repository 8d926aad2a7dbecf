/*
 * Wraps the progress bar and the track bar of Windows. Range, position and thumb length live in
 * fields, so they can be set before a window exists. CreateWnd() sends them to each new window,
 * and the setters update an existing one. Moves by the user come back through
 * TTrackBar::WndProc().
 */
#include "ui/ComCtrls.h"

#include <commctrl.h>

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner)
{
    FWidth = 150;
    FHeight = 16;
}

void TProgressBar::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    p.SystemClass = PROGRESS_CLASSW;
}

void TProgressBar::CreateWnd()
{
    TWinControl::CreateWnd();
    // Range before position: the control cuts a position to its current range, so 150 in 0..200
    // would end as 100 under the default range of 0..100.
    SendMessageW(FHandle, PBM_SETRANGE32, FMin, FMax);
    SendMessageW(FHandle, PBM_SETPOS, FPosition, 0);
}

void TProgressBar::SetRange(int min, int max)
{
    FMin = min;
    FMax = max;
    if (FHandle)
        SendMessageW(FHandle, PBM_SETRANGE32, min, max);
}

void TProgressBar::SetPosition(int value)
{
    FPosition = value;
    if (FHandle)
        SendMessageW(FHandle, PBM_SETPOS, value, 0);
}

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner)
{
    FWidth = 150;
    FHeight = 45;
    TabStop = true;
}

void TTrackBar::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    p.SystemClass = TRACKBAR_CLASSW;
    // Without TBS_FIXEDLENGTH the control does not take the thumb length sent in CreateWnd().
    p.Style |= TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM | TBS_FIXEDLENGTH;
}

void TTrackBar::CreateWnd()
{
    TWinControl::CreateWnd();
    SendMessageW(FHandle, TBM_SETTHUMBLENGTH, FThumbLength, 0);
    SendMessageW(FHandle, TBM_SETRANGEMIN, FALSE, FMin);
    SendMessageW(FHandle, TBM_SETRANGEMAX, FALSE, FMax);
    SendMessageW(FHandle, TBM_SETTICFREQ, 1, 0);
    SendMessageW(FHandle, TBM_SETPOS, TRUE, FPosition);
}

void TTrackBar::SetRange(int min, int max)
{
    FMin = min;
    FMax = max;
    if (FHandle) {
        SendMessageW(FHandle, TBM_SETRANGEMIN, FALSE, min);
        SendMessageW(FHandle, TBM_SETRANGEMAX, TRUE, max);
    }
}

void TTrackBar::SetPosition(int value)
{
    // With a range of 0..10, setting 15 stores 10. Setting 12 after that changes nothing, so
    // OnChange is not called.
    if (value < FMin)
        value = FMin;
    if (value > FMax)
        value = FMax;
    bool changed = value != FPosition;
    FPosition = value;
    if (FHandle)
        SendMessageW(FHandle, TBM_SETPOS, TRUE, value);
    if (changed && OnChange)
        OnChange(this);
}

void TTrackBar::SetThumbLength(int value)
{
    FThumbLength = value;
    if (FHandle)
        SendMessageW(FHandle, TBM_SETTHUMBLENGTH, value, 0);
}

void TTrackBar::WndProc(TMessage& m)
{
    if (m.Msg == CN_HSCROLL || m.Msg == CN_VSCROLL) {
        // Asks the control itself, because the message carries a position only for some of the
        // scroll codes.
        int pos = static_cast<int>(SendMessageW(FHandle, TBM_GETPOS, 0, 0));
        // Several notifications can arrive for one position, but only a real change is reported.
        if (pos != FPosition) {
            FPosition = pos;
            if (OnChange)
                OnChange(this);
        }
        m.Result = 0;
        return;
    }
    TWinControl::WndProc(m);
}
