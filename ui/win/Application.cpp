// The application object: its hidden window, the message loop, hints, and the events
// components subscribe to.
#include "ui/Forms.h"

#include "ui/ExtCtrls.h"
#include "ui/Threads.h"
#include "ui/win/FrameworkWindows.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>

// Both globals are set before ordinary static objects are built and become null again at the end
// of the program, which is why much of the code checks them before use.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
constexpr UINT_PTR kHintShowTimer = 1;
constexpr UINT_PTR kHintHideTimer = 2;

// The application and screen objects exist before any unit's start-up code runs.
struct TFrameworkObjects {
    TFrameworkObjects()
    {
        // The thread that runs the static constructors is taken as the window thread, so the
        // framework has to be loaded by the thread that will own the windows.
        TThread::MainThreadID = GetCurrentThreadId();
        Screen = new TScreen();
        Application = new TApplication();
    }
    ~TFrameworkObjects()
    {
        delete Application;
        // Cleared only after the delete, so that components freed by the destructor can still take
        // themselves off the lists of Application.
        Application = nullptr;
        delete Screen;
        Screen = nullptr;
    }
};
// Objects with a lower priority number are built earlier, and those without one come later still.
// Destruction runs the other way round, so these two outlast ordinary static objects.
__attribute__((init_priority(150))) TFrameworkObjects gFrameworkObjects;

// A copy of the window handle for worker threads. They must not call Handle() for it, since that
// could create the window on the wrong thread. It is null before the window exists and once it is
// being destroyed.
std::atomic<HWND> gAppWindow{nullptr};
} // namespace

HWND ApplicationWindowForThreads() { return gAppWindow.load(); }

// ---- TApplication

LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // An exception must not leave a window procedure and unwind through Windows. It is reported
    // here and the message counts as handled.
    try {
        switch (msg) {
        // Handled in the window procedure and not in our own loop, so synchronised calls also run
        // while a foreign loop, such as that of a message box, dispatches the messages.
        case WM_QT_SYNC:
            TApplication::CheckSynchronize();
            return 0;
        case WM_QT_FREEFORM:
            // lParam carries ownership of the form: it is deleted here, so the message may be
            // posted only once for a form.
            delete reinterpret_cast<TCustomForm*>(lParam);
            return 0;
        case WM_TIMER:
            if (wParam == kHintShowTimer) {
                // A Windows timer repeats until it is killed, but a hint must be shown once only.
                KillTimer(wnd, kHintShowTimer);
                if (Application)
                    Application->HintTimerExpired();
                return 0;
            }
            if (wParam == kHintHideTimer) {
                KillTimer(wnd, kHintHideTimer);
                if (Application)
                    Application->CancelHint();
                return 0;
            }
            // Timers of components share this window with the hints, so their ids must differ from
            // 1 and 2.
            TTimer::Fire(wParam);
            return 0;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command itself. Masked, 0xF022 still compares
            // equal to SC_MINIMIZE, which is 0xF020.
            if ((wParam & 0xFFF0) == SC_MINIMIZE && Application) {
                Application->Minimize();
                return 0;
            }
            if ((wParam & 0xFFF0) == SC_RESTORE && Application) {
                Application->Restore();
                return 0;
            }
            break;
        case WM_CLOSE:
            // Closing this window means closing the main form. Without a main form the default
            // handling destroys the window.
            if (Application && Application->MainForm()) {
                Application->MainForm()->Close();
                return 0;
            }
            break;
        }
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(Application, &e);
        return 0;
    } catch (...) {
        if (Application)
            Application->HandleException(Application, nullptr);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    ComponentState |= csDestroying;
    DestroyComponents();
    if (FHandle) {
        // Cleared before the window goes, so a thread that asks from now on gets null and not a
        // dead handle.
        gAppWindow = nullptr;
        DestroyWindow(FHandle);
    }
    if (FComStarted)
        CoUninitialize();
}

void TApplication::Initialize()
{
    if (!FComStarted) {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, meaning COM was already started on this thread, counts as success and also
        // needs its CoUninitialize. After a failure the flag stays false: nothing is undone at the
        // end, and a later call tries again.
        FComStarted = SUCCEEDED(hr);
    }
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    Handle();
}

// Creates the window on first use. Windows ties a window to the thread that creates it, so the
// first call must come from the window thread.
HWND TApplication::Handle()
{
    if (!FHandle) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        if (!GetClassInfoExW(instance, L"TxApplication", &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = AppWndProc;
            wc.hInstance = instance;
            wc.hIcon = LoadIconW(instance, L"MAINICON");
            wc.lpszClassName = L"TxApplication";
            RegisterClassExW(&wc);
        }
        FHandle = CreateWindowExW(0, L"TxApplication", W(FTitle),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                  GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
        gAppWindow = FHandle;
    }
    return FHandle;
}

void TApplication::SetTitle(const WideString& title)
{
    FTitle = title;
    if (FHandle)
        SetWindowTextW(FHandle, W(title));
}

// Runs until the program is terminated or has no main form left. With no main form from the start
// the loop is skipped.
void TApplication::Run()
{
    if (FMainForm)
        FMainForm->SetVisible(true);
    while (!FTerminated && FMainForm)
        HandleMessage();
    // A job that has just ended may still be freeing what it used (a library, its files).
    TThread::WaitForFreeingThreads();
}

void TApplication::Terminate()
{
    if (!FTerminated) {
        // The flag ends the loop in Run(), while the quit message also wakes a waiting loop. The
        // check above keeps a second call from posting another one.
        FTerminated = true;
        PostQuitMessage(0);
    }
}

// Keys get a special path: the form of the window's root first looks for a mnemonic, then
// IsDialogMessageW handles Tab, Enter, Escape and the like. When that returns true it has already
// dispatched the message, and dispatching it again would handle the key twice.
bool TApplication::ProcessMessage(MSG& msg)
{
    if (msg.message == WM_QUIT) {
        FTerminated = true;
        return true;
    }
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (auto* form = dynamic_cast<TCustomForm*>(TWinControl::FromHandle(root))) {
            if (msg.message == WM_SYSCHAR && form->DialogChar(static_cast<char16_t>(msg.wParam)))
                return true;
            if (IsDialogMessageW(root, &msg))
                return true;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void TApplication::HandleMessage()
{
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ProcessMessage(msg);
    else
        Idle();
}

// Empties the queue without ever waiting, unlike HandleMessage(), which may sleep in Idle(). It
// stops at a quit message and leaves the rest of the queue alone.
void TApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ProcessMessage(msg);
        if (msg.message == WM_QUIT)
            break;
    }
}

void TApplication::Idle()
{
    if (DoIdle())
        WaitMessage();
}

bool TApplication::DoIdle()
{
    bool done = true;
    try {
        if (OnIdle)
            OnIdle(this, done);
        // Walks a copy, as a handler may create or free such components. The search in the live
        // list skips those that have gone: if the first handler frees the second component, the
        // second is not called.
        for (TApplicationEvents* events : std::vector<TApplicationEvents*>(FEvents))
            if (std::find(FEvents.begin(), FEvents.end(), events) != FEvents.end() && events->OnIdle)
                events->OnIdle(events, done);
    } catch (const std::exception& e) {
        HandleException(this, &e);
    }
    // Overrules what the handlers put into done, so that the loop looks for messages again before
    // it sleeps.
    if (CheckSynchronize())
        done = false;
    return done;
}

void TApplication::Minimize()
{
    if (FHandle)
        ShowWindow(FHandle, SW_MINIMIZE);
    if (OnMinimize)
        OnMinimize(this);
}

void TApplication::Restore()
{
    if (FHandle)
        ShowWindow(FHandle, SW_RESTORE);
    if (OnRestore)
        OnRestore(this);
}

int TApplication::MessageBox(const WideString& text, const WideString& caption, UINT flags)
{
    // With another program in front this thread has no active window: the box then belongs to
    // the main form, and every window of ours stays disabled while it shows, whoever is in front.
    const HWND active = GetActiveWindow();
    HWND owner = active;
    if (!owner && FMainForm && FMainForm->HandleAllocated() && IsWindowVisible(FMainForm->Handle()))
        owner = FMainForm->Handle();
    if (!owner)
        owner = Handle();
    TThreadWindowsDisabled disabled;
    // Runs its destructor on the way out, even through an exception. The windows must be enabled
    // first, then the old one activated, provided it still exists.
    struct Restore {
        TThreadWindowsDisabled& windows;
        HWND active;
        ~Restore()
        {
            windows.Enable();
            // The box went while its owner was disabled: give the activation back.
            if (active && IsWindow(active))
                SetActiveWindow(active);
        }
    } restore{disabled, active};
    return ::MessageBoxW(owner, W(text), W(caption), flags | MB_TASKMODAL);
}

// e is null for things thrown that are not a std::exception. OnException then gets a placeholder,
// since it takes a reference. An installed handler replaces the message box.
void TApplication::HandleException(TObject* sender, const std::exception* e)
{
    static const std::exception unknown;
    if (OnException) {
        OnException(sender, e ? *e : unknown);
        return;
    }
    AnsiString text = e ? e->what() : "An unexpected error occurred.";
    MessageBox(AnsiToWide(text), FTitle, MB_OK | MB_ICONSTOP);
}

// Kills both timers, so a hint that is still pending does not appear either. FHintControl is kept:
// while the mouse stays on the same control, ShowHintFor() returns early and the cancelled hint
// does not come back.
void TApplication::CancelHint()
{
    if (FHandle) {
        KillTimer(FHandle, kHintShowTimer);
        KillTimer(FHandle, kHintHideTimer);
    }
    if (FHintWindow && FHintActive) {
        FHintWindow->ReleaseHandle();
        FLastHintHidden = GetTickCount();
    }
    FHintActive = false;
}

void TApplication::ShowHintFor(TControl* control)
{
    if (control == FHintControl)
        return;
    // Has to be read before CancelHint(), which clears the flag.
    bool wasShowing = FHintActive;
    CancelHint();
    FHintControl = control;
    if (!ShowHint || !control || !control->ShowHint || control->Hint.empty())
        return;
    // A hint shortly after another one comes after the short pause.
    bool recent = wasShowing || (FLastHintHidden && GetTickCount() - FLastHintHidden < 100);
    // If the last hint went at tick 5000, a control entered at 5060 gets the short pause and one
    // entered at 5200 the full one.
    int pause = recent ? HintShortPause : HintPause;
    SetTimer(Handle(), kHintShowTimer, static_cast<UINT>(std::max(pause, 1)), nullptr);
}

void TApplication::HintTimerExpired()
{
    TControl* control = FHintControl;
    if (!control || !ShowHint)
        return;
    if (!FHintWindow && HintWindowClass)
        FHintWindow = HintWindowClass(this);
    if (!FHintWindow)
        return;
    WideString hint = control->Hint;
    // Only the part before the bar is shown: "Save|Saves the file" gives "Save".
    if (size_t bar = hint.find(u'|'); bar != WideString::npos)
        hint.resize(bar);
    POINT pt;
    GetCursorPos(&pt);
    FHintInfo = THintInfo{};
    FHintInfo.HintControl = control;
    FHintInfo.HintWindowClass = HintWindowClass;
    FHintInfo.HintStr = WideToAnsi(hint);
    // Points to a member and not to a local, so it stays valid after this method returns.
    FHintInfo.HintData = &FHintInfo;
    FHintInfo.CursorPos = {pt.x, pt.y};
    TRect r = FHintWindow->CalcHintRect(Screen ? Screen->Width() / 2 : 400, FHintInfo.HintStr, &FHintInfo);
    // Keeps the size just calculated but puts the hint 20 pixels below the pointer.
    r = Bounds(pt.x, pt.y + 20, r.Width(), r.Height());
    FHintWindow->ActivateHintData(r, FHintInfo.HintStr, &FHintInfo);
    FHintActive = true;
    SetTimer(Handle(), kHintHideTimer, static_cast<UINT>(std::max(HintHidePause, 1)), nullptr);
}

// ---- TApplicationEvents

TApplicationEvents::TApplicationEvents(TComponent* AOwner) : TComponent(AOwner)
{
    if (Application)
        Application->FEvents.push_back(this);
}

TApplicationEvents::~TApplicationEvents()
{
    if (Application) {
        auto& list = Application->FEvents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}
