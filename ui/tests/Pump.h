// Waits of the window thread in the Windows tests that run the framework in the test process: its
// messages, idle work and synchronised calls keep moving while a state is awaited, and a state that
// never comes fails the test in bounded time.
//   #include "ui/tests/Pump.h"
//   ASSERT_TRUE(Pump::Until([&] { return clicks > 0; }));
//   ASSERT_TRUE(Pump::Posted()); // what was posted to this thread so far has been handled
#pragma once

#include "ui/Forms.h"

#include <windows.h>

#include <chrono>
#include <functional>

namespace Pump {

using namespace std::chrono_literals;

// Long enough for a loaded machine.
constexpr std::chrono::milliseconds Patience = 30s;

// Handles this thread's messages until the condition holds; false when it still doesn't after
// `within`. `taken` sees every message as it leaves the queue.
inline bool Until(const std::function<bool()>& done, std::chrono::milliseconds within = Patience,
                  const std::function<void(const MSG&)>& taken = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (taken)
                taken(msg);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            Application->DoIdle();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    return true;
}

// Handles this thread's messages until one posted to it now comes back: the thread's posted
// messages come in order, so everything posted before has been handled by then.
inline bool Posted(std::chrono::milliseconds within = Patience)
{
    static const UINT marker = RegisterWindowMessageW(L"QuentaraTestPumpMarker");
    static LPARAM serial = 0;
    const LPARAM mine = ++serial;
    if (!PostThreadMessageW(GetCurrentThreadId(), marker, 0, mine))
        return false;
    bool back = false;
    return Until([&] { return back; }, within,
                 [&](const MSG& m) { back |= m.hwnd == nullptr && m.message == marker && m.lParam == mine; });
}

} // namespace Pump
