// Kaveli.exe started and driven from the outside, for its tests: the program's windows, its
// settings file and a scratch folder of each test's own.
#pragma once

#include "kaveli/KaveliLogic.h"
#include "kaveli/iniproc.h"
#include "kaveli/program/resource.h"
#include "kaveli/subst.h"
#include "kaveli/tests/TestFiles.h"
#include "rtl/IniFiles.h"
#include "rtl/Registry.h"
#include "rtl/win/FileCalls.h"

#include "tools/guidriver/GuiDriver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GuiDriver;

inline const AnsiString RunKey = AnsiString(RunKeyParent) + "\\Run";

// Built beside the tests; a Linux path here is reached through drive Z:.
inline AnsiString KaveliExe() { return Str(ExePath(KAVELI_EXE)); }

inline WideString SettingsFile() { return GetAppDataFolder() + u"Kaveli.ini"; }

inline std::string FreeLetters()
{
    std::string letters;
    for (char d = FirstDriveLetter; d <= LastDriveLetter; ++d)
        if (IsDriveFree(d))
            letters += d;
    return letters;
}

// Our texts are ASCII; read through the wide messages, which Wine carries across processes.
inline AnsiString WindowText(HWND w) { return Str(TextOf(w)); }

// The texts of a combo box's or a list box's items, asked with its count and text messages.
inline std::vector<AnsiString> BoxItems(HWND box, UINT countMessage, UINT textMessage)
{
    std::vector<AnsiString> items;
    LRESULT n = SendMessageW(box, countMessage, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t buffer[1024] = {};
        SendMessageW(box, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        items.push_back(Str(FromW(buffer)));
    }
    return items;
}

inline std::vector<AnsiString> ComboItems(HWND combo) { return BoxItems(combo, CB_GETCOUNT, CB_GETLBTEXT); }
inline std::vector<AnsiString> ListItems(HWND list) { return BoxItems(list, LB_GETCOUNT, LB_GETTEXT); }

// Typed into a field, as the user does.
inline bool Type(HWND edit, const AnsiString& text) { return TypeInto(edit, Utf8ToWide(text)); }

// The last letter of the drop-down list: opened with a click, End, Enter.
inline bool PickLastLetter(HWND combo)
{
    const LRESULT last = SendMessageW(combo, CB_GETCOUNT, 0, 0) - 1;
    if (!Click(combo) || !WaitUntil([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }))
        return false;
    PressKey(combo, VK_END);
    PressKey(combo, VK_RETURN);
    return WaitUntil([&] {
        return SendMessageW(combo, CB_GETCURSEL, 0, 0) == last && !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
    });
}

// A click on the list's line `index`.
inline bool ClickLine(HWND list, int index)
{
    const int height = int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const int top = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    if (!ClickAt(list, POINT{10, (index - top) * height + height / 2}))
        return false;
    return WaitUntil([&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == index; });
}

// A click on the check box, and its new state shown.
inline bool Toggle(HWND check)
{
    const LRESULT before = SendMessageW(check, BM_GETCHECK, 0, 0);
    return Click(check) && WaitUntil([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) != before; });
}

inline bool IsMain(HWND w) { return ClassOf(w) == L"#32770" && GetDlgItem(w, IDB_CREATE) != nullptr; }
inline bool IsNotice(HWND w) { return ClassOf(w) == L"#32770" && GetDlgItem(w, IDB_DONT_SHOW) != nullptr; }

// One started Kaveli.exe showing its dialog; ended by force if a test leaves it running.
struct TKaveli : TProgram {
    // `exe`: the program, or its test build that meets the faults the environment names.
    explicit TKaveli(const AnsiString& args, const AnsiString& cwd = "", const char* exe = KAVELI_EXE)
        : TProgram(ExePath(exe), IsMain, Utf8ToWide(args), Utf8ToWide(cwd))
    {}
    HWND Item(int id) const { return GetDlgItem(Main(), id); }
    // A notice dialog, shown or being made, once the program has come back to a message loop.
    bool NoticeShown() const
    {
        Settle(Main());
        for (HWND w : TopWindows(Pid(), false))
            if (IsNotice(w))
                return true;
        return false;
    }
};

// A start of Kaveli.exe that shows no window.
struct TKaveliRun : TProgram {
    explicit TKaveliRun(const AnsiString& args) : TProgram(ExePath(KAVELI_EXE), Utf8ToWide(args)) {}
};

inline AnsiString ReadRunValue()
{
    TRegistry reg;
    return reg.OpenKey(RunKey, false) && reg.ValueExists(RunValueName) ? reg.ReadString(RunValueName) : "<none>";
}

// Rewrites the file's content in place (a link stays a link, attributes stay).
inline bool PutBytes(const WideString& name, const std::string& bytes)
{
    HANDLE h = CreateFileW(W(name), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok = h != INVALID_HANDLE_VALUE && SetEndOfFile(h) &&
                    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(h);
    return ok;
}

// Starts a Linux program through Wine's start of native programs. Its exit code doesn't come
// back, so callers wait for the effect they asked for.
inline bool RunLinux(const AnsiString& program, const AnsiString& commandLine)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    AnsiString cmd = commandLine;
    if (!CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

// The Linux name Wine gives a Windows path.
inline AnsiString UnixName(const WideString& name)
{
    using TUnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* text = unixName ? unixName(W(name)) : nullptr;
    AnsiString result = text ? text : "";
    HeapFree(GetProcessHeap(), 0, text);
    return result;
}

// A Linux shell command; callers wait for its effect.
inline bool Shell(const AnsiString& command) { return RunLinux("Z:\\bin\\sh", "/bin/sh -c \"" + command + "\""); }

// The file's access list as the system reports it.
using Platform::AccessListOf;

// Maps the folder, ticks the logon box and closes (`atClose` sees what Close shows); the letter it
// took. `exe` as TKaveli's.
inline char MapAndClose(const AnsiString& folder, const std::function<void(TKaveli&)>& atClose = {},
                        const char* exe = KAVELI_EXE)
{
    TKaveli app("\"" + folder + "\"", "", exe);
    if (!app.Main())
        return '\0';
    const char drive = ComboItems(app.Item(IDC_DRIVE_COMBO)).at(0)[0];
    Click(app.Item(IDB_CREATE));
    EXPECT_TRUE(WaitUntil([&] { return ListItems(app.Item(IDC_DRIVE_LIST)).size() == 1; }));
    EXPECT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
    Click(app.Item(IDB_CLOSE));
    if (atClose)
        atClose(app);
    EXPECT_EQ(app.WaitExit(), 0);
    return drive;
}

class KaveliUi : public ::testing::Test {
protected:
    AnsiString root;      // scratch folder, Windows form
    std::string occupied; // letters made into Wine drives by this test

    void SetUp() override
    {
        EndStaleInstances();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        root = AnsiString(temp) + "kaveli-ui-" + std::to_string(GetTickCount());
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
        CreateDirectoryA((root + "\\sub").c_str(), nullptr);
        CleanSettings();
    }
    void TearDown() override
    {
        for (char d = FirstDriveLetter; d <= LastDriveLetter; ++d)
            if (SubstQuery(d).rfind(root, 0) == 0)
                SubstDelete(d);
        FreeOccupied();
        CleanSettings();
        DeleteFileA((root + "\\proj\\menu.qnt").c_str());
        RemoveDirectoryA((root + "\\proj").c_str());
        RemoveDirectoryA((root + "\\sub").c_str());
        RemoveDirectoryA(root.c_str());
    }
    // A Kaveli left running by an aborted run would answer every start of these tests.
    static void EndStaleInstances()
    {
        for (HWND w : TopWindows(0, false))
            if (ClassOf(w) == L"#32770" && GetDlgItem(w, IDB_CREATE) && GetDlgItem(w, IDC_RESTORE_CHECK) &&
                WindowText(w) == "Kaveli")
                EndOwnerOf(w);
    }
    static void CleanSettings()
    {
        DeleteFileW(W(SettingsFile()));
        TRegistry reg;
        if (reg.OpenKey(RunKey, false))
            reg.DeleteValue(RunValueName);
    }
    // Makes every free letter a real Wine drive: a link in the prefix's dosdevices folder.
    void OccupyAllLetters()
    {
        char prefix[1024] = {};
        ASSERT_GT(GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix), 0u) << "needs Wine";
        std::string links;
        for (char d : FreeLetters()) {
            occupied += d;
            links += AnsiString(" '") + prefix + "/dosdevices/" + char(d - 'A' + 'a') + ":'";
        }
        ASSERT_TRUE(RunLinux("Z:\\bin\\sh", "/bin/sh -c \"for l in" + links + "; do ln -s /tmp \\\"$l\\\"; done\""));
        ASSERT_TRUE(WaitUntil([] { return FreeLetters().empty(); }));
    }
    void FreeOccupied()
    {
        if (occupied.empty())
            return;
        char prefix[1024] = {};
        GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
        AnsiString links;
        for (char d : occupied)
            links += AnsiString(" '") + prefix + "/dosdevices/" + char(d - 'A' + 'a') + ":'";
        RunLinux("Z:\\bin\\sh", "/bin/sh -c \"rm -f" + links + "\"");
        std::string letters = occupied;
        occupied.clear();
        WaitUntil([&] { return FreeLetters().size() >= letters.size(); });
    }
};
