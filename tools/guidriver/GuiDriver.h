// Driving window programs as a user does, for the Windows tests of every folder.
//
//   qu_test(winrun_x SOURCES ... LIBS gui_driver DEFINES QU_X_EXE="..." DESKTOP)  // DESKTOP: one at a time
//   #include "tools/guidriver/GuiDriver.h"
//   using namespace GuiDriver;
//   TProgram app(ExePath(QU_X_EXE), IsForm(u"Halvorn"), u"\"C:\\Menus\\\"");
//   HWND convert = ChildOf(app.Main(), WithText(u"&Convert"));
//   TypeInto(edit, u"C:\\menu.exe");        // a click into the field, then keys
//   Click(convert);                         // mouse input at the control; a disabled, hidden or
//                                           // covered control fails the test
//   TBox box = app.WaitBox();               // caption, text, buttons, default button, icon
//   AnswerBox(box, IDOK);                   // a click on the box's button
//   EXPECT_TRUE(app.NoBox());               // the program is back in its loop with no box
//   PressKeys(app.Main(), {VK_MENU, 'C'});  // Alt+C; Tab, Enter, Escape, F4 the same way
//
// Input goes to whatever is in front: tests using this register with DESKTOP so that CTest runs
// them one at a time on the display. Every wait polls for a state with a generous timeout.
#pragma once

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace GuiDriver {

using namespace std::chrono_literals;

// Long enough for a loaded machine; a state that never comes still fails in bounded time.
constexpr std::chrono::milliseconds Patience = 15s;

inline const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline WideString FromW(const wchar_t* s) { return WideString(reinterpret_cast<const char16_t*>(s)); }
inline std::string Str(const WideString& s) { return WideToUtf8(s); }

// A host path (as the build hands it over) as the same file through Wine's Z: drive.
WideString WindowsPath(const WideString& path);
inline WideString ExePath(const char* hostPath) { return WindowsPath(Utf8ToWide(hostPath)); }

// ---- windows and their states

std::wstring ClassOf(HWND wnd);
WideString TextOf(HWND wnd); // through WM_GETTEXT, which crosses processes
std::vector<HWND> TopWindows(DWORD pid, bool visibleOnly = true); // pid 0: of every process
std::vector<HWND> Children(HWND parent); // every descendant
// Descendants of a class ("TxEDIT", "Button"...), top to bottom, then left to right.
std::vector<HWND> ChildrenOfClass(HWND parent, const std::wstring& cls);

using TWindowTest = std::function<bool(HWND)>;
TWindowTest IsForm(const WideString& caption); // a framework form (TxForm) with this caption
TWindowTest IsDialog(const WideString& caption); // a dialog (#32770) with this caption
TWindowTest WithText(const WideString& text);
HWND ChildOf(HWND parent, const TWindowTest& test); // the first visible descendant that passes

// Polls until the condition holds; false when it still doesn't after `within`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within = Patience);
// A top-level window of the process that passes the test, once there.
HWND WaitWindow(DWORD pid, const TWindowTest& test, std::chrono::milliseconds within = Patience);
bool WaitGone(HWND wnd, std::chrono::milliseconds within = Patience);
bool WaitText(HWND wnd, const WideString& text, std::chrono::milliseconds within = Patience);

// The keyboard focus of the thread that owns the window (null while that thread has none).
HWND FocusOf(HWND anyWindowOfThread);
// The focus once it has come to rest on `expected` (or wherever it is after the wait).
HWND WaitFocus(HWND expected, std::chrono::milliseconds within = Patience);
// The active window of the thread that owns the window (null while another program is in front).
HWND ActiveOf(HWND anyWindowOfThread);
// The thread owning the window is tracking a menu (the system menu opened by Alt+Space...).
bool InMenu(HWND anyWindowOfThread);
// Enabled as input sees it: the window and every parent up to its top-level window.
bool AcceptsInput(HWND wnd);

// The program owning the window has come back to a message loop (its own or a modal one) and
// handled what was sent to it before. Messages posted to it may still wait: input sent after
// them is handled after them, so a gesture with a visible effect settles those. False when it hangs.
bool Settle(HWND wnd);

// ---- real input

// Makes the window's top-level window the foreground window, as a click on its title would.
bool BringToFront(HWND wnd);
// A left click at the control's centre (or at `at`, in its client coordinates), once the control
// is visible, enabled and the window under that point (or inside it); a control that does not get
// there within the wait fails the test and is not clicked.
bool Click(HWND control);
bool ClickAt(HWND control, POINT at);
// A chord of virtual keys (modifiers first: {VK_MENU, 'C'}, {VK_SHIFT, VK_TAB}) pressed into the
// window's top-level window, brought to the front first.
bool PressKeys(HWND window, std::initializer_list<WORD> chord);
inline bool PressKey(HWND window, WORD vk) { return PressKeys(window, {vk}); }
// Chords pressed one after another in a single input batch, as keys typed ahead: the program finds
// the later ones queued while it still handles the first.
bool PressChords(HWND window, std::initializer_list<std::initializer_list<WORD>> chords);
// Characters typed into whatever has the focus in the window's top-level window.
bool Type(HWND window, const WideString& text);
// A click into the field, its text selected and typed over; true once the field shows it.
bool TypeInto(HWND edit, const WideString& text);

// ---- message boxes and system dialogs

// A message box as the user sees it.
struct TBox {
    HWND Handle = nullptr;
    WideString Caption;
    WideString Text;
    std::vector<int> Buttons; // ids of its visible buttons, in ascending order
    int DefaultButton = 0;    // id of the button Enter presses
    HICON Icon = nullptr;     // handles don't cross processes: compare within one program
    explicit operator bool() const { return Handle != nullptr; }
};

bool IsMessageBox(HWND wnd); // #32770 with the message's static (id 0xFFFF)
TBox ReadBox(HWND box);
TBox WaitBox(DWORD pid, std::chrono::milliseconds within = Patience);
// Message boxes of the process, shown or still being made.
std::vector<HWND> MessageBoxes(DWORD pid);
// Clicks the box's button; true once the box is gone.
bool AnswerBox(const TBox& box, int id);

// The file name field of the system's open, save and folder dialogs.
HWND FileNameEdit(HWND dialog);

// ---- programs

// A visible top-level window of the process (0: of any) that passes the test, looked for once.
HWND FindTop(DWORD pid, const TWindowTest& test);
// Starts a program (a host path, as the build hands it over) through bash with its files limited
// to `kilobytes`, so that writes beyond fail as on a full disk. The shell becomes Wine's loader:
// there is no handle to keep; find the program by its windows.
bool StartWithFileLimit(const char* hostExe, int kilobytes);
// Ends the process owning the window by force (a failed test's leftover) and waits for it.
void EndOwnerOf(HWND wnd);

// One started window program, ended by force if the test leaves it running.
class TProgram {
public:
    // Starts "path" arguments (in `folder` when given) and waits for its main window.
    TProgram(const WideString& path, const TWindowTest& mainWindow, const WideString& arguments = {},
             const WideString& folder = {});
    // Starts it and waits for nothing (programs that show no window).
    TProgram(const WideString& path, const WideString& arguments, const WideString& folder = {});
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;
    ~TProgram();

    bool Started() const { return FInfo.hProcess != nullptr; }
    HWND Main() const { return FMain; }
    HANDLE Process() const { return FInfo.hProcess; }
    DWORD Pid() const { return FInfo.dwProcessId; }
    // The exit code, or -1 while it still runs after `within`.
    long WaitExit(std::chrono::milliseconds within = Patience);

    HWND WaitWindow(const TWindowTest& test, std::chrono::milliseconds within = Patience) const;
    TBox WaitBox(std::chrono::milliseconds within = Patience) const;
    // No message box, shown or in the making, once the program is back in a message loop.
    bool NoBox() const;
    size_t BoxCount() const { return MessageBoxes(Pid()).size(); }
    HWND Focus() const { return FocusOf(FMain); }

private:
    void Start(const WideString& path, const WideString& arguments, const WideString& folder);
    PROCESS_INFORMATION FInfo{};
    HWND FMain = nullptr;
};

// The session's end as the system announces it (WM_QUERYENDSESSION, or WM_ENDSESSION with wParam
// TRUE or FALSE): sent to every top-level window of the process, the hidden ones too, one after the
// other. Answered: every window returned within `within`; AllYes: none said no.
struct TSessionAnswer {
    bool Answered = true;
    bool AllYes = true;
};
TSessionAnswer SendSessionEnd(DWORD pid, UINT msg, WPARAM wParam, std::chrono::milliseconds within = 120s);

// A window of the test process that holds the foreground (another program in front of the one
// under test) until it is closed. Its own thread keeps its messages moving.
class TForegroundWindow {
public:
    TForegroundWindow();
    TForegroundWindow(const TForegroundWindow&) = delete;
    TForegroundWindow& operator=(const TForegroundWindow&) = delete;
    ~TForegroundWindow();
    HWND Handle() const { return FWnd; }
    bool InFront() const { return GetForegroundWindow() == FWnd; }

private:
    std::thread FThread;
    HWND FWnd = nullptr;
};

// A drop as the shell hands it over: DROPFILES and the wide names, made in the program's memory.
// The block stays there for the program's life: a posted drop may be handled after any settling a
// test can observe from outside, and freeing it early makes the program read freed memory.
class TRemoteDrop {
public:
    TRemoteDrop(HANDLE process, const std::vector<WideString>& names);
    TRemoteDrop(const TRemoteDrop&) = delete;
    TRemoteDrop& operator=(const TRemoteDrop&) = delete;
    HDROP Handle() const { return static_cast<HDROP>(FRemote); }

private:
    void* FRemote = nullptr;
};

// Runs a body on a helper thread while this thread sits in a modal loop of its own windows.
class TAside {
public:
    explicit TAside(std::function<void()> body) : FThread(std::move(body)) {}
    ~TAside() { FThread.join(); }

private:
    std::thread FThread;
};

} // namespace GuiDriver
