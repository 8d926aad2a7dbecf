// What the form, application and thread files share about the framework's own windows.
#pragma once

#include <windows.h>

#include <vector>

// Messages the framework posts to the application's hidden window.
constexpr UINT WM_QT_SYNC = WM_APP + 0x3F0;     // a worker queued a call for the window thread
constexpr UINT WM_QT_FREEFORM = WM_APP + 0x3F1; // lParam: a closed form, freed once its messages are done

// The application's hidden window, for workers to post to (nullptr before it exists).
HWND ApplicationWindowForThreads();

// Every visible, enabled window of this thread but one is disabled until Enable() or the end
// of the object, as a modal window or a message box needs.
class TThreadWindowsDisabled {
public:
    explicit TThreadWindowsDisabled(HWND except = nullptr)
    {
        EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&FWindows));
        std::erase(FWindows, except);
        for (HWND wnd : FWindows)
            EnableWindow(wnd, FALSE);
    }
    ~TThreadWindowsDisabled() { Enable(); }
    TThreadWindowsDisabled(const TThreadWindowsDisabled&) = delete;
    TThreadWindowsDisabled& operator=(const TThreadWindowsDisabled&) = delete;

    void Enable()
    {
        for (HWND wnd : FWindows)
            if (IsWindow(wnd))
                EnableWindow(wnd, TRUE);
        FWindows.clear();
    }

private:
    // Enumeration callbacks are plain functions: on i686 they must be stdcall, which a lambda is not.
    static BOOL CALLBACK Collect(HWND wnd, LPARAM param)
    {
        auto* list = reinterpret_cast<std::vector<HWND>*>(param);
        if (IsWindowVisible(wnd) && IsWindowEnabled(wnd))
            list->push_back(wnd);
        return TRUE;
    }

    std::vector<HWND> FWindows;
};
