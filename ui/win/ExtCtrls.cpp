/*
 * Runs each timer as a Win32 timer on the application window, with the object's address as its id,
 * and Fire leads an id back to the live object's OnTimer.
 */
#include "ui/ExtCtrls.h"

#include "ui/Forms.h"

#include <set>

namespace {
std::set<TTimer*>& LiveTimers()
{
    static std::set<TTimer*> timers;
    return timers;
}
} // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner)
{
    LiveTimers().insert(this);
    FId = reinterpret_cast<UINT_PTR>(this);
}

TTimer::~TTimer()
{
    FEnabled = false;
    Update();
    LiveTimers().erase(this);
}

void TTimer::SetEnabled(bool value)
{
    FEnabled = value;
    Update();
}

void TTimer::SetInterval(unsigned value)
{
    FInterval = value;
    Update();
}

void TTimer::Update()
{
    if (!Application)
        return;
    HWND wnd = Application->Handle();
    // Killed first, so any change starts a full new interval or leaves the timer stopped.
    KillTimer(wnd, FId);
    if (FEnabled && FInterval > 0 && OnTimer)
        SetTimer(wnd, FId, FInterval, nullptr);
}

bool TTimer::Fire(UINT_PTR id)
{
    for (TTimer* timer : LiveTimers())
        if (timer->FId == id) {
            if (timer->FEnabled && timer->OnTimer)
                timer->OnTimer(timer);
            // Returns straight after the handler, which may delete timers and so change the set
            // being walked.
            return true;
        }
    return false;
}
