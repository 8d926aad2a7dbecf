// Kaveli.exe as a user starts it: its arguments as typed on a command line, and its settings
// saved when the disk takes no more (started by a shell whose files can't grow past 1 KB, so
// writes beyond fail as on a full disk).
#include "kaveli/iniproc.h"
#include "kaveli/program/resource.h"
#include "kaveli/subst.h"
#include "kaveli/tests/TestFiles.h"
#include "rtl/IniFiles.h"
#include "rtl/Registry.h"
#include "rtl/TempName.h"
#include "tools/guidriver/GuiDriver.h"

#include <string>
#include <vector>

namespace {

using GuiDriver::WaitUntil;

// A visible dialog of any process that passes the test.
HWND FindDialog(const std::function<bool(HWND)>& test)
{
    return GuiDriver::FindTop(0, [&](HWND w) { return GuiDriver::ClassOf(w) == L"#32770" && test(w); });
}

AnsiString TextOf(HWND w) { return GuiDriver::Str(GuiDriver::TextOf(w)); }

// A click with the mouse at the control's centre; it must be visible, enabled and uncovered.
void ClickControl(HWND control) { ASSERT_TRUE(GuiDriver::Click(control)); }

AnsiString KaveliExe() { return GuiDriver::Str(GuiDriver::ExePath(KAVELI_EXE)); }

// Kaveli started with these arguments.
bool Start(const AnsiString& arguments)
{
    AnsiString exe = KaveliExe();
    AnsiString line = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

const AnsiString RunKey = AnsiString(RunKeyParent) + "\\Run";

// The temporary files a write of the settings file makes beside it, by the pattern they are made with.
std::vector<WideString> TempFilesBeside(const AnsiString& file)
{
    const WideString target = AnsiToWide(file);
    const size_t folder = target.rfind(u'\\') + 1;
    std::vector<WideString> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(GuiDriver::W(TempPatternBeside(target)), &data);
    if (find == INVALID_HANDLE_VALUE)
        return found;
    do
        found.push_back(target.substr(0, folder) + GuiDriver::FromW(data.cFileName));
    while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

HWND KaveliDialog()
{
    return FindDialog([](HWND w) { return GetDlgItem(w, IDB_CREATE) && TextOf(w) == "Kaveli"; });
}

class KaveliSettings : public ::testing::Test {
protected:
    const AnsiString settings = WideToAnsi(GetAppDataFolder()) + "Kaveli.ini";
    std::vector<char> letters;
    static constexpr const char* Base = "C:\\kaveli-full-disk\\";
    void SetUp() override { ForgetMappings(); }
    static void ForgetMappings()
    {
        for (char d = 'D'; d <= 'Z'; ++d)
            if (SubstQuery(d).rfind(Base, 0) == 0)
                SubstDelete(d);
    }
    void TearDown() override
    {
        // A Kaveli still open (a failed run) is closed first: it would save on its way out.
        if (HWND dlg = KaveliDialog())
            GuiDriver::EndOwnerOf(dlg);
        ForgetMappings();
        DeleteFileA(settings.c_str());
        for (const WideString& temp : TempFilesBeside(settings))
            DeleteFileW(GuiDriver::W(temp));
        TRegistry reg;
        if (reg.OpenKey(RunKey, false))
            reg.DeleteValue(RunValueName);
    }
};

} // namespace

TEST_F(KaveliSettings, QuotedFolderEndingInABackslashReachesThePathField)
{
    ASSERT_EQ(KaveliDialog(), nullptr) << "another Kaveli runs";
    ASSERT_TRUE(Start("\"C:\\My Menus\\\" second"));
    HWND dlg = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dlg = KaveliDialog()) != nullptr; }));
    EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_PATH_EDIT)), "C:\\My Menus\\");
    ClickControl(GetDlgItem(dlg, IDB_CLOSE));
    EXPECT_TRUE(WaitUntil([] { return KaveliDialog() == nullptr; }));
}

TEST_F(KaveliSettings, WriteThatFailsOnCloseKeepsTheSavedMappings)
{
    ASSERT_EQ(KaveliDialog(), nullptr) << "another Kaveli runs";
    for (char d = 'Z'; d >= 'D' && letters.size() < 6; --d)
        if (IsDriveFree(d))
            letters.push_back(d);
    ASSERT_EQ(letters.size(), 6u);

    // Saved last time: six mappings; mapped now: the same letters, other folders, so closing
    // writes a new list, longer than the 1 KB the disk still takes.
    const AnsiString base = Base + AnsiString(150, 'f');
    AnsiString saved = "[General]\r\nShowQNTMessage=0\r\n\r\n[DriveList]\r\n";
    for (char d : letters) {
        saved += AnsiString(1, d) + "=" + base + "\\old" + d + "\r\n";
        ASSERT_TRUE(SubstCreate(d, base + "\\new" + d));
    }
    {
        HANDLE h = CreateFileA(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, saved.data(), DWORD(saved.size()), &written, nullptr);
        CloseHandle(h);
    }
    ASSERT_GT(saved.size(), 1024u);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RunKey, true));
        reg.WriteString(RunValueName, "\"C:\\Kaveli.exe\" -restore"); // restore at logon is on
    }

    ASSERT_TRUE(GuiDriver::StartWithFileLimit(KAVELI_EXE, 1));
    HWND dlg = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dlg = KaveliDialog()) != nullptr; }));
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 6; }));
    ASSERT_EQ(SendMessageW(GetDlgItem(dlg, IDC_RESTORE_CHECK), BM_GETCHECK, 0, 0), BST_CHECKED);

    ClickControl(GetDlgItem(dlg, IDB_CLOSE));
    // The failed write is reported; the box is answered with its button.
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        return (box = FindDialog([](HWND w) { return GuiDriver::IsMessageBox(w) && TextOf(w) == "Kaveli"; })) !=
               nullptr;
    }));
    AnsiString text = GuiDriver::Str(GuiDriver::ReadBox(box).Text);
    EXPECT_EQ(text, "Unable to write to " + settings);
    ClickControl(GetDlgItem(box, IDOK));
    EXPECT_TRUE(WaitUntil([] { return KaveliDialog() == nullptr && !FindDialog([](HWND w) {
                                           return TextOf(w) == "Kaveli" || GetDlgItem(w, 0xFFFF);
                                       }); }));

    EXPECT_EQ(FileBytes(AnsiToWide(settings)), saved); // every saved mapping is still there
    EXPECT_TRUE(TempFilesBeside(settings).empty());
}
