// Driving a window program from the outside under Wine, as a user would: start it, fill its
// fields, press its buttons, read and answer its message boxes, drop files on it.
#pragma once

#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ProgramDriver {

using namespace std::chrono_literals;

inline const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline WideString FromW(const wchar_t* s) { return WideString(reinterpret_cast<const char16_t*>(s)); }

// A host path (as the build gives it) as the same file through Wine's Z: drive.
inline WideString WindowsPath(WideString path)
{
    if (!path.empty() && path[0] == u'/') {
        for (auto& c : path)
            if (c == u'/')
                c = u'\\';
        path = u"Z:" + path;
    }
    return path;
}

inline std::wstring ClassOf(HWND wnd)
{
    wchar_t name[64] = {};
    GetClassNameW(wnd, name, 64);
    return name;
}

inline WideString TextOf(HWND wnd)
{
    wchar_t text[1024] = {};
    SendMessageW(wnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return FromW(text);
}

inline std::vector<HWND> TopWindows(DWORD pid)
{
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } s{pid, {}};
    EnumWindows(
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* search = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(wnd, &owner);
            if (owner == search->pid && IsWindowVisible(wnd))
                search->found.push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

inline std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A message box of the program as the user sees it.
struct TBox {
    HWND Handle = nullptr;
    WideString Caption;
    WideString Text;
    std::vector<int> Buttons; // ids of its visible buttons, in ascending order
    int DefaultButton = 0;    // id of the button Enter presses
    HICON Icon = nullptr;     // compare with LoadIconW(nullptr, IDI_...)
    explicit operator bool() const { return Handle != nullptr; }
};

// One running window program, found by its main form's caption.
class TProgram {
public:
    TProgram(const WideString& path, const WideString& title, const WideString& arguments = {})
    {
        WideString command(1, u'"');
        command += WindowsPath(path);
        command += u'"';
        if (!arguments.empty()) {
            command += u' ';
            command += arguments;
        }
        std::wstring buffer(W(command));
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &FInfo)) {
            ADD_FAILURE() << "the program did not start: " << GetLastError();
            return;
        }
        WaitForInputIdle(FInfo.hProcess, 10000);
        FMain = WaitFor([&](HWND w) { return ClassOf(w) == L"TxForm" && TextOf(w) == title; });
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;
    ~TProgram()
    {
        if (!FInfo.hProcess)
            return;
        // Ending the program isn't under test here: don't wait for its closing.
        if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(FInfo.hProcess, 0);
        WaitForSingleObject(FInfo.hProcess, 5000);
        CloseHandle(FInfo.hProcess);
        CloseHandle(FInfo.hThread);
    }

    HWND Main() const { return FMain; }
    HANDLE Process() const { return FInfo.hProcess; }
    DWORD Pid() const { return FInfo.dwProcessId; }

    // The main form's child windows of a class ("TxEDIT", "TxBUTTON"...), top to bottom, then left to right.
    std::vector<HWND> ChildrenOfClass(const std::wstring& cls) const
    {
        std::vector<HWND> found;
        for (HWND child : Children(FMain))
            if (ClassOf(child) == cls)
                found.push_back(child);
        std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
            RECT ra{}, rb{};
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
        });
        return found;
    }
    HWND Button(const WideString& caption) const
    {
        for (HWND b : ChildrenOfClass(L"TxBUTTON"))
            if (TextOf(b) == caption)
                return b;
        return nullptr;
    }
    static void SetText(HWND wnd, const WideString& text)
    {
        SendMessageW(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(text)));
    }

    // A click posts the button's notification: the click opens modal boxes, a send would block.
    void Press(HWND button)
    {
        PostMessageW(FMain, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }

    HWND WaitFor(const std::function<bool(HWND)>& test, std::chrono::milliseconds within = 8000ms) const
    {
        for (auto end = std::chrono::steady_clock::now() + within;; std::this_thread::sleep_for(20ms)) {
            for (HWND w : TopWindows(FInfo.dwProcessId))
                if (test(w))
                    return w;
            if (std::chrono::steady_clock::now() >= end)
                return nullptr;
        }
    }

    TBox WaitBox(std::chrono::milliseconds within = 8000ms) const
    {
        TBox box;
        box.Handle = WaitFor([](HWND w) { return ClassOf(w) == L"#32770" && GetDlgItem(w, 0xFFFF); }, within);
        if (!box.Handle)
            return box;
        box.Caption = TextOf(box.Handle);
        box.Text = TextOf(GetDlgItem(box.Handle, 0xFFFF));
        for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
            if (HWND b = GetDlgItem(box.Handle, id); b && IsWindowVisible(b))
                box.Buttons.push_back(id);
        for (int id : box.Buttons)
            if ((GetWindowLongW(GetDlgItem(box.Handle, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                box.DefaultButton = id;
        for (HWND child : Children(box.Handle))
            if (ClassOf(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                box.Icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        return box;
    }
    // No box turns up: the handler has come back to the main loop without another message.
    bool NoBox() const { return !WaitBox(400ms); }

    void Answer(const TBox& box, int id)
    {
        PostMessageW(box.Handle, WM_COMMAND, id, 0);
        for (auto end = std::chrono::steady_clock::now() + 5s;
             IsWindow(box.Handle) && IsWindowVisible(box.Handle) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
    }

    // The window that has the keyboard focus in the program's window thread.
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(GetWindowThreadProcessId(FMain, nullptr), &info);
        return info.hwndFocus;
    }

    // Opens the About box through the system menu command and closes it with its OK button.
    // Posted messages are handled in order, so whatever was posted before has been handled then.
    bool OpenAndCloseAbout(UINT command = 1956)
    {
        PostMessageW(FMain, WM_SYSCOMMAND, command, 0);
        HWND about = WaitFor([](HWND w) { return TextOf(w) == u"About"; });
        if (!about)
            return false;
        HWND ok = nullptr;
        for (HWND child : Children(about))
            if (ClassOf(child) == L"TxBUTTON" && TextOf(child) == u"OK")
                ok = child;
        if (!ok)
            return false;
        PostMessageW(about, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED), reinterpret_cast<LPARAM>(ok));
        for (auto end = std::chrono::steady_clock::now() + 5s; IsWindow(about) && IsWindowVisible(about);) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    PROCESS_INFORMATION FInfo{};
    HWND FMain = nullptr;
};

// A drop as the shell hands it over: DROPFILES and the wide names, double-zero ended, made in the
// program's own memory (a drop handle only means something in the receiving process). Wine takes
// a plain pointer for the handle; its release of it fails quietly and the block is freed here.
class TRemoteDrop {
public:
    TRemoteDrop(HANDLE process, const std::vector<WideString>& names) : FProcess(process)
    {
        std::vector<char> block(sizeof(DROPFILES));
        auto* df = reinterpret_cast<DROPFILES*>(block.data());
        df->pFiles = sizeof(DROPFILES);
        df->fWide = TRUE;
        for (const WideString& name : names) {
            const char* bytes = reinterpret_cast<const char*>(name.c_str());
            block.insert(block.end(), bytes, bytes + (name.size() + 1) * sizeof(char16_t));
        }
        block.insert(block.end(), sizeof(char16_t), '\0');
        FRemote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (FRemote && !WriteProcessMemory(process, FRemote, block.data(), block.size(), nullptr))
            FRemote = nullptr;
    }
    ~TRemoteDrop()
    {
        if (FRemote)
            VirtualFreeEx(FProcess, FRemote, 0, MEM_RELEASE);
    }
    HDROP Handle() const { return static_cast<HDROP>(FRemote); }

private:
    HANDLE FProcess;
    void* FRemote = nullptr;
};

// The file name field of the system's open and save dialogs.
inline HWND FileNameEdit(HWND dialog)
{
    for (int id : {1152, 1148})
        if (HWND item = GetDlgItem(dialog, id)) {
            if (ClassOf(item) == L"ComboBoxEx32" || ClassOf(item) == L"ComboBox")
                for (HWND child : Children(item))
                    if (ClassOf(child) == L"Edit")
                        return child;
            return item;
        }
    for (HWND child : Children(dialog))
        if (ClassOf(child) == L"Edit" && IsWindowVisible(child))
            return child;
    return nullptr;
}

} // namespace ProgramDriver
