// The window framework under Wine: worker threads' synchronised calls while the window thread
// shows a modal message box, modal forms with default and cancel buttons driven by keys,
// replaceable window procedures, exceptions kept out of Windows, timers, graphic controls.
#include "ui/Buttons.h"
#include "ui/Environment.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"
#include "ui/SysLibs.h"
#include "ui/Threads.h"
#include "ui/tests/Pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Each test starts with a live application window and leaves no overrides behind. Initialize() may
// run before every test because it starts COM and creates the window only when that has not been
// done yet.
class Framework : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    void TearDown() override
    {
        Environment::ResetAll();
        // Handlers set by a test capture its locals by reference, so one left in place would be
        // called with dead variables by a later test.
        Application->OnException = nullptr;
    }
};

// Returns the first visible dialog box of this process, or null if there is none. "#32770" is the
// window class Windows gives to its dialogs, message boxes included, and the process check keeps
// out dialogs of other programs.
HWND FindMessageBox()
{
    struct Search {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(wnd, &pid);
            wchar_t cls[32] = {};
            GetClassNameW(wnd, cls, 32);
            if (pid == GetCurrentProcessId() && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(wnd)) {
                reinterpret_cast<Search*>(param)->found = wnd;
                // FALSE ends the enumeration, so the first match is the one kept.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs beside a modal message box: it waits for the box, makes a synchronised call while the box
// is up, then keeps pressing OK until the test sets Answered.
class TBoxWatcher : public TThread {
public:
    std::atomic<bool> Ran{false};
    std::atomic<bool> RanOnWindowThread{false};
    std::atomic<bool> BoxWasOpen{false};

protected:
    void Execute() override
    {
        HWND box = nullptr;
        // At most 3000 rounds of 10 ms, so about 30 seconds: a box that never appears shows up as
        // BoxWasOpen being false, not as an endless wait in this loop.
        for (int i = 0; i < 3000 && !(box = FindMessageBox()); ++i)
            Sleep(10);
        BoxWasOpen = box != nullptr;
        // The call runs on the window thread although that thread sits in the message box.
        Synchronize([this] {
            Ran = true;
            RanOnWindowThread = GetCurrentThreadId() == TThread::MainThreadID;
        });
        // Answer the box until it has gone.
        while (!Answered) {
            // The box is looked up again in each round because its handle dies when it closes.
            // Posting does not wait for the window thread to handle the press.
            if (HWND open = FindMessageBox())
                PostMessageW(open, WM_COMMAND, IDOK, 0);
            Sleep(20);
        }
    }

public:
    // Written by the window thread and polled by Execute(), hence atomic.
    std::atomic<bool> Answered{false};
};

} // namespace

TEST_F(Framework, SynchronisedCallRunsWhileAModalMessageBoxIsOpen)
{
    TBoxWatcher watcher;
    bool ended = false;
    // A plain bool is enough here: the handler is expected on this very thread, which also reads
    // the result after WaitFor().
    watcher.OnTerminate = [&](TObject*) { ended = GetCurrentThreadId() == TThread::MainThreadID; };
    watcher.Start();
    // This thread stays inside the box until the watcher presses OK, so the synchronised call has
    // to be served by the box's own message loop and not by the one of Application.
    int answer = Application->MessageBox(u"Working...", u"Test", MB_OK);
    // Must come before WaitFor(): the watcher leaves its loop only when this is set.
    watcher.Answered = true;
    EXPECT_EQ(answer, IDOK);
    watcher.WaitFor();
    EXPECT_TRUE(watcher.BoxWasOpen);
    EXPECT_TRUE(watcher.Ran);
    EXPECT_TRUE(watcher.RanOnWindowThread);
    EXPECT_TRUE(ended); // the end handler ran on the window thread too
}

TEST_F(Framework, ThreadRunsByItselfOnlyWhenNotCreatedSuspended)
{
    struct TJob : TThread {
        using TThread::TThread;
        std::atomic<bool> Ran{false};
        void Execute() override { Ran = true; }
    };
    TJob suspended(true);
    TJob running(false); // starts once the window thread handles messages, never before it is built
    EXPECT_TRUE(Pump::Until([&] { return running.Finished(); }));
    EXPECT_TRUE(running.Ran);
    EXPECT_FALSE(suspended.Ran); // configured at leisure, runs only when started
    suspended.Start();
    suspended.WaitFor();
    EXPECT_TRUE(suspended.Ran);
}

// Each stage adds to its own decimal digit: three synchronised calls give 3, the end handler 10
// and the destructor 100. The total of 113 therefore shows that each ran as often as it should.
TEST_F(Framework, ThreadThatFreesItselfRunsItsEndHandlerFirst)
{
    struct TJob : TThread {
        // Points to a counter of the test, because the job is gone by the time the result is
        // checked. The counter has to outlive the job.
        std::atomic<int>* Steps;
        explicit TJob(std::atomic<int>* steps) : Steps(steps) {}
        ~TJob() override { *Steps += 100; }
        void Execute() override
        {
            for (int i = 0; i < 3; ++i)
                Synchronize([this] { *Steps += 1; });
        }
    };
    std::atomic<int> steps{0};
    auto* job = new TJob(&steps);
    // The thread deletes itself, so the test must not touch job after Start(). It waits on the
    // counter below instead of asking job whether it has finished.
    job->FreeOnTerminate = true;
    job->OnTerminate = [&](TObject*) { steps += 10; };
    job->Start();
    EXPECT_TRUE(Pump::Until([&] { return steps >= 113; }));
    EXPECT_EQ(steps, 113);
}

TEST_F(Framework, ModalFormAnswersEnterWithItsDefaultAndEscapeWithItsCancelButton)
{
    // A fresh form for each key: the same layout has to answer Enter with mrOk and Escape with
    // mrCancel while the focus is in the edit, not on a button.
    for (WORD key : {WORD(VK_RETURN), WORD(VK_ESCAPE)}) {
        TForm form(nullptr);
        form.SetBounds(0, 0, 300, 120);
        form.Position = poScreenCenter;
        auto* edit = new TEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(8, 8, 200, 21);
        auto* box = new TGroupBox(&form);
        box->SetParent(&form);
        box->SetBounds(8, 36, 280, 60);
        auto* ok = new TButton(&form);
        ok->SetParent(box); // the default button need not be a direct child of the form
        ok->SetBounds(8, 20, 75, 25);
        ok->SetCaption(u"OK");
        ok->SetDefault(true);
        ok->ModalResult = mrOk;
        auto* cancel = new TButton(&form);
        cancel->SetParent(box);
        cancel->SetBounds(100, 20, 75, 25);
        cancel->SetCaption(u"Cancel");
        cancel->SetCancel(true);
        cancel->ModalResult = mrCancel;
        form.SetActiveControl(edit);
        // Creates the windows now, since the key below needs the edit's handle before the form is
        // shown.
        form.HandleNeeded();
        // ShowModal() does not return until the form is answered, so the key is queued beforehand
        // and waits there for the modal loop to fetch it.
        PostMessageW(edit->Handle(), WM_KEYDOWN, key, 1);
        int result = form.ShowModal();
        EXPECT_EQ(result, key == VK_RETURN ? mrOk : mrCancel);
        EXPECT_FALSE(form.Visible());
    }
}

TEST_F(Framework, MnemonicOfALabelFocusesItsControl)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 120);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetBounds(8, 8, 100, 16);
    label->SetCaption(u"&Input Folder:");
    auto* first = new TEdit(&form);
    first->SetParent(&form);
    first->SetBounds(8, 60, 100, 21);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(8, 30, 100, 21);
    label->FocusControl = edit;
    form.Show();
    first->SetFocus();
    EXPECT_TRUE(form.DialogChar(u'i'));
    EXPECT_TRUE(edit->Focused());
    EXPECT_FALSE(form.DialogChar(u'z'));
}

TEST_F(Framework, WindowProcCanBeHookedAndExceptionsStayOutOfWindows)
{
    TForm form(nullptr);
    form.HandleNeeded();
    int seen = 0;
    // A copy of the procedure in place before the hook. The hook has to pass each message on to
    // it, or the form would stop handling its messages.
    TWndMethod previous = form.WindowProc;
    form.WindowProc = [&](TMessage& m) {
        if (m.Msg == WM_USER + 7)
            ++seen;
        previous(m);
    };
    SendMessageW(form.Handle(), WM_USER + 7, 0, 0);
    EXPECT_EQ(seen, 1);

    auto* button = new TButton(&form);
    button->SetParent(&form);
    // The click is sent through Windows, so this exception is thrown beneath system code. It has
    // to be caught in our window procedure and handed to OnException, and must not unwind through
    // the system's frames.
    button->OnClick = [](TObject*) { throw Exception("handler failed"); };
    std::string reported;
    Application->OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(reported, "handler failed");
}

TEST_F(Framework, TimerFiresFromTheMessageLoop)
{
    TTimer timer(nullptr);
    int fired = 0;
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) { ++fired; };
    timer.SetEnabled(true);
    // Two firings are asked for because one would not show that the timer repeats.
    EXPECT_TRUE(Pump::Until([&] { return fired >= 2; }));
    EXPECT_GE(fired, 2);
}

// A speed button has no window, so the messages go to the form, which passes them on. The button
// covers 20 to 49 in both directions: the press at (25, 25) reaches it as (5, 5). The move to
// (150, 80) lies outside but still reaches it, as (130, 60), because the press captured the mouse.
TEST_F(Framework, GraphicControlsGetTheirParentsMouse)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* button = new TSpeedButton(&form);
    button->SetParent(&form);
    button->SetBounds(20, 20, 30, 30);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    form.HandleNeeded();
    SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 25));
    EXPECT_EQ(button->State(), bsDown);
    SendMessageW(form.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 80)); // dragged off: up look
    EXPECT_EQ(button->State(), bsUp);
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(150, 80)); // released outside: no click
    EXPECT_EQ(clicks, 0);
    SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 25));
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(26, 26));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Framework, SwitchesOverrideWhatTheMachineReports)
{
    EXPECT_EQ(Win32MajorVersion(), 6); // Wine: Windows 7
    Environment::SetWindowsVersion(Environment::TWindowsVersion{10, 0, 19045});
    EXPECT_EQ(Win32MajorVersion(), 10);
    EXPECT_EQ(Win32BuildNumber(), 19045);
    EXPECT_FALSE(Screen->FontInstalled(u"Segoe UI"));
    // The list replaces what the machine reports, and the lookup below uses another case on
    // purpose.
    Environment::SetInstalledFonts(std::vector<WideString>{u"Segoe UI"});
    EXPECT_TRUE(Screen->FontInstalled(u"segoe ui"));
    Environment::ResetAll();
    EXPECT_FALSE(Screen->Fonts().empty());
}

TEST_F(Framework, ControlsFollowTheirFormsFontAndTabOrder)
{
    TForm form(nullptr);
    auto* a = new TEdit(&form);
    a->SetParent(&form);
    auto* b = new TEdit(&form);
    b->SetParent(&form);
    // b was added second. Moving it to the front has to push a from 0 to 1.
    b->SetTabOrder(0);
    EXPECT_EQ(b->TabOrder(), 0);
    EXPECT_EQ(a->TabOrder(), 1);
    form.HandleNeeded();
    // Windows walks the child windows in their stacking order, so this checks that the real
    // windows follow the tab order and not the order in which the controls were made.
    EXPECT_EQ(GetNextDlgTabItem(form.Handle(), b->Handle(), FALSE), a->Handle());
    // The windows exist by now, so the change has to reach both the font object of a and the font
    // its window really uses.
    form.Font().SetName(u"Courier New");
    EXPECT_EQ(a->Font().Name(), u"Courier New");
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(a->Handle(), WM_GETFONT, 0, 0)), a->Font().Handle());
}
