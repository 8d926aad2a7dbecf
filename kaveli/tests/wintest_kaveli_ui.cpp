// Black-box tests of Kaveli.exe: started as a user would start it, driven through its windows.
#include "kaveli/KaveliLogic.h"
#include "kaveli/iniproc.h"
#include "kaveli/program/resource.h"
#include "kaveli/subst.h"
#include "rtl/IniFiles.h"
#include "rtl/Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const AnsiString RunKey = AnsiString(RunKeyParent) + "\\Run";

AnsiString KaveliExe()
{
    // Built beside the tests; a Linux path here is reached through drive Z:.
    AnsiString path = AnsiString("Z:") + KAVELI_EXE;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

AnsiString SettingsFile() { return GetAppDataFolder() + "Kaveli.ini"; }

bool WaitFor(const std::function<bool()>& condition, DWORD ms = 5000)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
        if (condition())
            return true;
    return condition();
}

std::string FreeLetters()
{
    std::string letters;
    for (char d = FirstDriveLetter; d <= LastDriveLetter; ++d)
        if (IsDriveFree(d))
            letters += d;
    return letters;
}

// Texts of another process's controls are read through the wide messages, which Wine
// carries across processes in every case; our texts are ASCII.
AnsiString Narrow(const wchar_t* text)
{
    AnsiString out;
    for (; *text; ++text)
        out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

AnsiString WindowText(HWND w)
{
    wchar_t buffer[1024] = {};
    SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return Narrow(buffer);
}

void SetText(HWND w, const AnsiString& text)
{
    std::wstring wide(text.begin(), text.end());
    SendMessageW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::vector<AnsiString> ComboItems(HWND combo)
{
    std::vector<AnsiString> items;
    LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t buffer[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        items.push_back(Narrow(buffer));
    }
    return items;
}

std::vector<AnsiString> ListItems(HWND list)
{
    std::vector<AnsiString> items;
    LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t buffer[1024] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        items.push_back(Narrow(buffer));
    }
    return items;
}

void Press(HWND dlg, int id) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// One started Kaveli.exe; ended by force if a test leaves it running.
struct TKaveli {
    PROCESS_INFORMATION pi = {};
    bool started = false;

    bool Start(const AnsiString& args, const AnsiString& cwd)
    {
        AnsiString exe = KaveliExe();
        AnsiString cmd = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        started = CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &si, &pi) != 0;
        return started;
    }
    // The exit code, or -1 when it is still running after ms.
    long WaitExit(DWORD ms = 5000)
    {
        if (!started || WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<long>(code);
    }
    // A visible dialog of this process that satisfies the test.
    HWND FindDialog(const std::function<bool(HWND)>& test, DWORD ms = 5000)
    {
        struct Search {
            DWORD pid;
            const std::function<bool(HWND)>* test;
            HWND found;
        } search = {pi.dwProcessId, &test, nullptr};
        WaitFor(
            [&] {
                search.found = nullptr;
                EnumWindows(
                    [](HWND w, LPARAM p) -> BOOL {
                        auto* s = reinterpret_cast<Search*>(p);
                        DWORD pid = 0;
                        GetWindowThreadProcessId(w, &pid);
                        char cls[64] = {};
                        GetClassNameA(w, cls, sizeof cls);
                        if (pid == s->pid && IsWindowVisible(w) && AnsiString(cls) == "#32770" && (*s->test)(w)) {
                            s->found = w;
                            return FALSE;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            ms);
        return search.found;
    }
    HWND MainDialog() { return FindDialog([](HWND w) { return GetDlgItem(w, IDB_CREATE) != nullptr; }); }
    // A message box: no controls of ours, text in its static.
    HWND MessageBox(DWORD ms = 5000)
    {
        return FindDialog(
            [](HWND w) {
                return GetDlgItem(w, IDB_CREATE) == nullptr && GetDlgItem(w, IDB_DONT_SHOW) == nullptr &&
                       GetDlgItem(w, IDOK) != nullptr;
            },
            ms);
    }
    ~TKaveli()
    {
        if (!started)
            return;
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 2000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

AnsiString MessageText(HWND box)
{
    AnsiString text;
    EnumChildWindows(
        box,
        [](HWND w, LPARAM p) -> BOOL {
            char cls[32] = {};
            GetClassNameA(w, cls, sizeof cls);
            if (SameText(cls, "Static") && !WindowText(w).empty())
                *reinterpret_cast<AnsiString*>(p) = WindowText(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

AnsiString ReadRunValue()
{
    TRegistry reg;
    return reg.OpenKey(RunKey, false) && reg.ValueExists(RunValueName) ? reg.ReadString(RunValueName) : "<none>";
}

// Starts a Linux program through Wine's start of native programs. Its exit code doesn't come
// back, so callers wait for the effect they asked for.
bool RunLinux(const AnsiString& program, const AnsiString& commandLine)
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
        std::vector<DWORD> pids;
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                char cls[64] = {};
                GetClassNameA(w, cls, sizeof cls);
                if (AnsiString(cls) == "#32770" && GetDlgItem(w, IDB_CREATE) && GetDlgItem(w, IDC_RESTORE_CHECK) &&
                    WindowText(w) == "Kaveli") {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    reinterpret_cast<std::vector<DWORD>*>(p)->push_back(pid);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&pids));
        for (DWORD pid : pids)
            if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(h, 1);
                WaitForSingleObject(h, 2000);
                CloseHandle(h);
            }
    }
    static void CleanSettings()
    {
        DeleteFileA(SettingsFile().c_str());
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
        ASSERT_TRUE(WaitFor([] { return FreeLetters().empty(); }));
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
        WaitFor([&] { return FreeLetters().size() >= letters.size(); });
    }
};

} // namespace

TEST_F(KaveliUi, CreatesListsRemovesAndSavesOnClose)
{
    std::string free = FreeLetters();
    ASSERT_GE(free.size(), 2u);
    char drive = free.back();
    AnsiString driveColon = AnsiString(1, drive) + ":";
    AnsiString sub = root + "\\sub";

    TKaveli app;
    ASSERT_TRUE(app.Start("\"" + root + "\"", root)); // the folder to prefill; started in root
    HWND dlg = app.MainDialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(WindowText(dlg), "Kaveli");
    HWND combo = GetDlgItem(dlg, IDC_DRIVE_COMBO), list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    HWND edit = GetDlgItem(dlg, IDC_PATH_EDIT), check = GetDlgItem(dlg, IDC_RESTORE_CHECK);
    EXPECT_EQ(WindowText(edit), root);
    std::vector<AnsiString> letters;
    for (char d : free)
        letters.push_back(AnsiString(1, d) + ":");
    EXPECT_EQ(ComboItems(combo), letters); // D..Z that are free, nothing of A..C
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(ListItems(list).empty());
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Enter and Escape don't close it.
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    Sleep(100);
    EXPECT_TRUE(IsWindow(dlg));

    // A relative folder is mapped as the absolute folder it names, and shown so.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(letters.size() - 1), 0);
    SetText(edit, "sub");
    Press(dlg, IDB_CREATE);
    ASSERT_TRUE(WaitFor([&] { return ListItems(list).size() == 1; }));
    EXPECT_EQ(ListItems(list)[0], driveColon + " -> " + sub);
    EXPECT_EQ(WindowText(edit), sub);
    EXPECT_EQ(SubstQuery(drive), sub);
    EXPECT_EQ(ComboItems(combo).size(), letters.size() - 1);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);

    // Refresh reads the mapping back from the system.
    Press(dlg, IDB_REFRESH);
    Sleep(100);
    EXPECT_TRUE(WaitFor([&] { return ListItems(list) == std::vector<AnsiString>{driveColon + " -> " + sub}; }));
    EXPECT_EQ(ComboItems(combo).size(), letters.size() - 1);

    // A folder that doesn't exist is refused with a message; the lists stay.
    SetText(edit, (root + "\\missing"));
    Press(dlg, IDB_CREATE);
    HWND box = app.MessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(WindowText(box), "Kaveli");
    EXPECT_EQ(MessageText(box), "The specified path does not exist or is not a folder.");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_EQ(ListItems(list).size(), 1u);

    // Remove: the letter goes back to the letter list, the first free letter is selected.
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    Press(dlg, IDB_REMOVE);
    ASSERT_TRUE(WaitFor([&] { return ListItems(list).empty(); }));
    EXPECT_EQ(SubstQuery(drive), "");
    EXPECT_EQ(ComboItems(combo), letters);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);

    // Map again with the first letter, tick the restore option and close.
    SetText(edit, (sub + "\\"));
    Press(dlg, IDB_CREATE);
    ASSERT_TRUE(WaitFor([&] { return ListItems(list).size() == 1; }));
    char first = free.front();
    EXPECT_EQ(ListItems(list)[0], AnsiString(1, first) + ": -> " + sub + "\\"); // as typed
    SendMessageA(check, BM_SETCHECK, BST_CHECKED, 0);
    Press(dlg, IDB_CLOSE);
    EXPECT_EQ(app.WaitExit(), 0);

    TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadSection("DriveList"), std::vector<AnsiString>{AnsiString(1, first)});
    EXPECT_EQ(ini.ReadString("DriveList", AnsiString(1, first), ""), sub + "\\");
    EXPECT_TRUE(SameText(ReadRunValue(), "\"" + KaveliExe() + "\" -restore")) << ReadRunValue();

    // The logon start maps the saved drive again without a window.
    ASSERT_TRUE(SubstDelete(first));
    TKaveli logon;
    ASSERT_TRUE(logon.Start("-restore", ""));
    EXPECT_EQ(logon.WaitExit(), 0); // a dialog would have kept it running
    EXPECT_EQ(SubstQuery(first), sub + "\\");

    // Opened again, the box shows the Run value; unticked at close, file and value are gone.
    TKaveli again;
    ASSERT_TRUE(again.Start("", ""));
    dlg = again.MainDialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(SendMessageA(GetDlgItem(dlg, IDC_RESTORE_CHECK), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(ListItems(GetDlgItem(dlg, IDC_DRIVE_LIST)), std::vector<AnsiString>{AnsiString(1, first) + ": -> " + sub + "\\"});
    SendMessageA(GetDlgItem(dlg, IDC_RESTORE_CHECK), BM_SETCHECK, BST_UNCHECKED, 0);
    PostMessageA(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(again.WaitExit(), 0);
    EXPECT_EQ(GetFileAttributesA(SettingsFile().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadRunValue(), "<none>");
}

TEST_F(KaveliUi, SecondStartBringsTheFirstBackAndEnds)
{
    TKaveli first;
    ASSERT_TRUE(first.Start("", ""));
    HWND dlg = first.MainDialog();
    ASSERT_TRUE(dlg);
    ShowWindow(dlg, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(dlg) != 0; }));

    TKaveli second;
    ASSERT_TRUE(second.Start("C:\\", ""));
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(dlg); })) << "the first instance stays minimised";

    // The folder browser opens and, cancelled, leaves the path field alone.
    HWND edit = GetDlgItem(dlg, IDC_PATH_EDIT);
    SetText(edit, "C:\\kept");
    Press(dlg, IDB_BROWSE);
    HWND browser = first.FindDialog([](HWND w) { return GetDlgItem(w, IDB_CREATE) == nullptr; });
    ASSERT_TRUE(browser);
    PostMessageA(browser, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(browser); }));
    EXPECT_EQ(WindowText(edit), "C:\\kept");

    // A logon start while an instance runs maps nothing.
    char drive = FreeLetters().back();
    TIniFile(SettingsFile()).WriteString("DriveList", AnsiString(1, drive), root);
    TKaveli logon;
    ASSERT_TRUE(logon.Start("-restore", ""));
    EXPECT_EQ(logon.WaitExit(), 0);
    EXPECT_EQ(SubstQuery(drive), "");

    // Closing is tested above; Wine takes seconds to end a window program, so the test ends it.
}

TEST_F(KaveliUi, NoticeAfterMappingAMenuProjectUntilTurnedOff)
{
    AnsiString proj = root + "\\proj";
    CreateDirectoryA(proj.c_str(), nullptr);
    HANDLE f = CreateFileA((proj + "\\menu.qnt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    TKaveli app;
    ASSERT_TRUE(app.Start("\"" + proj + "\"", ""));
    HWND dlg = app.MainDialog();
    ASSERT_TRUE(dlg);
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    auto isNotice = [](HWND w) { return GetDlgItem(w, IDB_DONT_SHOW) != nullptr; };

    // A folder whose subfolder holds the file shows nothing.
    SetText(GetDlgItem(dlg, IDC_PATH_EDIT), root);
    Press(dlg, IDB_CREATE);
    ASSERT_TRUE(WaitFor([&] { return ListItems(list).size() == 1; }));
    EXPECT_FALSE(app.FindDialog(isNotice, 300));

    SetText(GetDlgItem(dlg, IDC_PATH_EDIT), proj);
    Press(dlg, IDB_CREATE);
    HWND notice = app.FindDialog(isNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(WindowText(notice), "Kaveli");
    PostMessageA(notice, WM_COMMAND, MAKEWPARAM(IDB_DONT_SHOW, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(notice); }));
    EXPECT_FALSE(TIniFile(SettingsFile()).ReadBool("General", "ShowQNTMessage", true));

    // Off now: the next mapping of the project shows no notice.
    ASSERT_EQ(ListItems(list).size(), 2u);
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    Press(dlg, IDB_REMOVE);
    ASSERT_TRUE(WaitFor([&] { return ListItems(list).size() == 1; }));
    Press(dlg, IDB_CREATE);
    ASSERT_TRUE(WaitFor([&] { return ListItems(list).size() == 2; }));
    EXPECT_FALSE(app.FindDialog(isNotice, 300));

    EXPECT_EQ(TIniFile(SettingsFile()).ReadSections(), std::vector<AnsiString>{"General"});
}

TEST_F(KaveliUi, NoFreeLetterIsReported)
{
    OccupyAllLetters();
    TKaveli app;
    ASSERT_TRUE(app.Start("C:\\", ""));
    HWND dlg = app.MainDialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(SendMessageA(GetDlgItem(dlg, IDC_DRIVE_COMBO), CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(ListItems(GetDlgItem(dlg, IDC_DRIVE_LIST)).empty()); // real drives are listed nowhere
    Press(dlg, IDB_CREATE);
    HWND box = app.MessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(MessageText(box), "Unable to find an available drive letter.");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_TRUE(IsWindow(dlg)); // the dialog stays; the test ends it
}
