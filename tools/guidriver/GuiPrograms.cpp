// The shared driver's programs started and ended, the window kept in front, and files dropped on a
// window of another process.
#include "tools/guidriver/GuiDriver.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace GuiDriver {

// ---- programs

bool StartWithFileLimit(const char* hostExe, int kilobytes)
{
    // Bash counts ulimit -f in blocks of 1024 bytes, so 64 allows files up to 65536 bytes.
    // Ignoring XFSZ makes a write past the limit fail with an error instead of killing the
    // program, and both settings survive exec. The path sits in single quotes inside a
    // double-quoted script, so it must hold neither kind of quote.
    std::string cmd = "/bin/bash -c \"ulimit -f " + std::to_string(kilobytes) +
                      "; trap '' XFSZ; exec /usr/lib/wine/wine64 '" + hostExe + "'\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // Success means only that bash was launched; what becomes of the program after exec is not
    // checked.
    if (!CreateProcessA("Z:\\bin\\bash", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

void EndOwnerOf(HWND wnd)
{
    // For a window that is already gone pid stays 0, OpenProcess refuses it and nothing is ended.
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(h, 1);
        // TerminateProcess returns before the process is gone, hence the wait of up to five
        // seconds, for which the handle needs SYNCHRONIZE.
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
    }
}

// Problems become test failures, not exceptions: Start reports a failed launch itself, and FMain
// stays null then or when no window passes the test in time.
TProgram::TProgram(const WideString& path, const TWindowTest& mainWindow, const WideString& arguments,
                   const WideString& folder)
{
    Start(path, arguments, folder);
    if (!Started())
        return;
    FMain = GuiDriver::WaitWindow(FInfo.dwProcessId, mainWindow);
    if (!FMain)
        ADD_FAILURE() << "the program showed no main window: " << Str(path);
}

TProgram::TProgram(const WideString& path, const WideString& arguments, const WideString& folder)
{
    Start(path, arguments, folder);
}

void TProgram::Start(const WideString& path, const WideString& arguments, const WideString& folder)
{
    // The quotes keep a path with spaces in one piece; arguments are added as they are, so callers
    // quote those themselves: "C:\a b\x.exe" /S.
    WideString command = u"\"" + path + u"\"";
    if (!arguments.empty())
        command += u" " + arguments;
    // CreateProcessW may write into its command line, so it gets a buffer of its own.
    std::wstring buffer(W(command));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : W(folder), &si, &FInfo)) {
        ADD_FAILURE() << "the program did not start: " << Str(path) << " (" << GetLastError() << ")";
        // A null hProcess is what the destructor and WaitExit take as "never started".
        FInfo = {};
        return;
    }
    WaitForInputIdle(FInfo.hProcess, DWORD(Patience.count()));
}

TProgram::~TProgram()
{
    if (!FInfo.hProcess)
        return;
    // Ending the program is not under test here: don't wait for its closing.
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(FInfo.hProcess, 1);
    // Termination is asynchronous; waiting here gives the process time to let go of its files
    // before the caller goes on.
    WaitForSingleObject(FInfo.hProcess, DWORD(Patience.count()));
    CloseHandle(FInfo.hProcess);
    CloseHandle(FInfo.hThread);
}

// Gives -1 both for a program that never started and for one still running after the wait. An exit
// code of 0xFFFFFFFF also reads as -1, since long has 32 bits on Windows.
long TProgram::WaitExit(std::chrono::milliseconds within)
{
    if (!FInfo.hProcess || WaitForSingleObject(FInfo.hProcess, DWORD(within.count())) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return long(code);
}

HWND TProgram::WaitWindow(const TWindowTest& test, std::chrono::milliseconds within) const
{
    return GuiDriver::WaitWindow(FInfo.dwProcessId, test, within);
}

TBox TProgram::WaitBox(std::chrono::milliseconds within) const { return GuiDriver::WaitBox(Pid(), within); }

bool TProgram::NoBox() const
{
    // A main window that doesn't settle fails the test, so a hung program can't pass for one
    // without boxes.
    if (FMain && !Settle(FMain)) {
        ADD_FAILURE() << "the program does not answer";
        return false;
    }
    return MessageBoxes(Pid()).empty();
}

// ---- the window in front

namespace {
// WM_CLOSE reaches DefWindowProcW, which destroys the window; WM_DESTROY then posts the quit
// message that ends the thread's loop.
LRESULT CALLBACK FrontProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(wnd, msg, wp, lp);
}
} // namespace

TForegroundWindow::TForegroundWindow()
{
    std::atomic<HWND> made{nullptr};
    std::atomic<bool> failed{false};
    FThread = std::thread([&] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = FrontProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"GuiDriverFront";
        // The result is not looked at: for a second object the class already exists, and the
        // window is made from that one.
        RegisterClassW(&wc);
        HWND wnd = CreateWindowExW(0, L"GuiDriverFront", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   700, 500, 240, 160, nullptr, nullptr, wc.hInstance, nullptr);
        if (!wnd) {
            failed = true;
            return;
        }
        SetForegroundWindow(wnd);
        made = wnd;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
    WaitUntil([&] { return made || failed; });
    FWnd = made;
    if (!FWnd) {
        ADD_FAILURE() << "no window of another program could be made";
        return;
    }
    // The window exists before it is in front, so this is a second wait.
    if (!WaitUntil([&] { return InFront(); }))
        ADD_FAILURE() << "the other program's window did not come to the front";
}

TForegroundWindow::~TForegroundWindow()
{
    // Only the thread that made a window can destroy it, so the close is posted there and join
    // waits for its loop to end.
    if (FWnd)
        PostMessageW(FWnd, WM_CLOSE, 0, 0);
    if (FThread.joinable())
        FThread.join();
}

// ---- drops

// Wine takes a plain pointer in the receiving process for the handle; its release of it fails
// quietly, and the block stays (see the header).
TRemoteDrop::TRemoteDrop(HANDLE process, const std::vector<WideString>& names)
{
    // The block is a DROPFILES header, each name with its terminator, then one more terminator. A
    // single name "a" takes 20 + 4 + 2 = 26 bytes.
    std::vector<char> block(sizeof(DROPFILES));
    // The header must be filled in before the names are added, because a growing vector may move
    // and leave df dangling.
    auto* df = reinterpret_cast<DROPFILES*>(block.data());
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    for (const WideString& name : names) {
        const char* bytes = reinterpret_cast<const char*>(name.c_str());
        block.insert(block.end(), bytes, bytes + (name.size() + 1) * sizeof(char16_t));
    }
    block.insert(block.end(), sizeof(char16_t), '\0');
    FRemote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (FRemote && !WriteProcessMemory(process, FRemote, block.data(), block.size(), nullptr)) {
        // With this, a non-null FRemote means that the whole block was written. MEM_RELEASE
        // demands a size of 0.
        VirtualFreeEx(process, FRemote, 0, MEM_RELEASE);
        FRemote = nullptr;
    }
}

} // namespace GuiDriver
