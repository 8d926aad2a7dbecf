// Black-box tests of Kaveli.exe: started as a user would start it, driven through its windows.
#include "kaveli/tests/KaveliDriver.h"

#include <algorithm>

namespace {

// "Łodz" beside "Lodz": the code page has no 'Ł', and the system's best fit makes it 'L'. Kept
// shallow on C:, so the folder browser reaches them in a few steps.
const WideString NamesFolder = u"C:\\kaveli-names";
const WideString Exotic = NamesFolder + u"\\\u0141odz";
const WideString Plain = NamesFolder + u"\\Lodz";
const WideString Accented = NamesFolder + u"\\L\u00f3dz"; // 'ó' is in the code page

// Letters mapped into the names folder, each "X: target" as the system holds it, read wide.
std::vector<WideString> NameMappings()
{
    std::vector<WideString> found;
    for (char d = FirstDriveLetter; d <= LastDriveLetter; ++d) {
        const wchar_t device[] = {wchar_t(d), L':', 0};
        wchar_t target[1024] = {};
        if (QueryDosDeviceW(device, target, 1024) && FromW(target).find(NamesFolder) != WideString::npos)
            found.push_back(FromW(device) + u" " + FromW(target));
    }
    return found;
}

// The text of a tree item of another process, through a buffer made in that process.
WideString TreeItemText(HANDLE process, HWND tree, HTREEITEM item)
{
    struct Remote {
        TVITEMW item;
        wchar_t text[MAX_PATH];
    };
    auto* remote = static_cast<Remote*>(VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
    if (!remote)
        return {};
    TVITEMW query = {};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = item;
    query.pszText = remote->text;
    query.cchTextMax = MAX_PATH;
    Remote local = {};
    if (WriteProcessMemory(process, &remote->item, &query, sizeof query, nullptr) &&
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&remote->item)))
        ReadProcessMemory(process, remote, &local, sizeof local, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    local.text[MAX_PATH - 1] = 0;
    return FromW(local.text);
}

// Walks the folder browser's tree with the keyboard as a user does: from the top, Down to each
// step's item, Right to open it; the last step is left selected.
bool PickInTree(HANDLE process, HWND tree, const std::vector<std::function<bool(const WideString&)>>& steps)
{
    auto caret = [&] { return HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)); };
    auto root = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (!Click(tree) || !PressKey(tree, VK_HOME) || !WaitUntil([&] { return caret() == root; }))
        return false;
    for (size_t i = 0; i < steps.size(); ++i) {
        for (int downs = 0; !steps[i](TreeItemText(process, tree, caret())); ++downs) {
            const HTREEITEM before = caret();
            if (downs == 50 || !PressKey(tree, VK_DOWN) || !WaitUntil([&] { return caret() != before; }))
                return false;
        }
        if (i + 1 < steps.size()) {
            const HTREEITEM item = caret();
            if (!PressKey(tree, VK_RIGHT) || !WaitUntil([&] {
                    return (SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(item), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
                }))
                return false;
        }
    }
    return true;
}

class KaveliNames : public KaveliUi {
protected:
    void SetUp() override
    {
        KaveliUi::SetUp();
        ForgetNames();
        CreateDirectoryW(W(NamesFolder), nullptr);
        ASSERT_TRUE(CreateDirectoryW(W(Exotic), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(W(Plain), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(W(Accented), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override
    {
        ForgetNames();
        RemoveDirectoryW(W(Exotic));
        RemoveDirectoryW(W(Plain));
        RemoveDirectoryW(W(Accented));
        RemoveDirectoryW(W(NamesFolder));
        KaveliUi::TearDown();
    }
    // Removes each mapping into the names folder by its exact target.
    static void ForgetNames()
    {
        for (const WideString& mapping : NameMappings()) {
            const WideString device = mapping.substr(0, 2), target = mapping.substr(3);
            DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE, W(device),
                             W(target));
        }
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

    TKaveli app("\"" + root + "\"", root); // the folder to prefill; started in root
    HWND dlg = app.Main();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(WindowText(dlg), "Kaveli");
    HWND combo = app.Item(IDC_DRIVE_COMBO), list = app.Item(IDC_DRIVE_LIST);
    HWND edit = app.Item(IDC_PATH_EDIT), check = app.Item(IDC_RESTORE_CHECK);
    EXPECT_EQ(WindowText(edit), root);
    std::vector<AnsiString> letters;
    for (char d : free)
        letters.push_back(AnsiString(1, d) + ":");
    EXPECT_EQ(ComboItems(combo), letters); // D..Z that are free, nothing of A..C
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(ListItems(list).empty());
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Enter and Escape in the path field don't close it (the input after them is handled after them).
    ASSERT_TRUE(Click(edit));
    PressKey(edit, VK_RETURN);
    PressKey(edit, VK_ESCAPE);

    // A relative folder is mapped as the absolute folder it names, and shown so.
    ASSERT_TRUE(PickLastLetter(combo));
    EXPECT_TRUE(IsWindow(dlg));
    ASSERT_TRUE(Type(edit, "sub"));
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
    EXPECT_EQ(ListItems(list)[0], driveColon + " -> " + sub);
    EXPECT_TRUE(WaitText(edit, Utf8ToWide(sub)));
    EXPECT_EQ(SubstQuery(drive), sub);
    EXPECT_EQ(ComboItems(combo).size(), letters.size() - 1);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);

    // Refresh reads the mapping back from the system.
    Click(app.Item(IDB_REFRESH));
    ASSERT_TRUE(Settle(dlg));
    EXPECT_TRUE(WaitUntil([&] { return ListItems(list) == std::vector<AnsiString>{driveColon + " -> " + sub}; }));
    EXPECT_EQ(ComboItems(combo).size(), letters.size() - 1);

    // A folder that doesn't exist is refused with a message; the lists stay.
    ASSERT_TRUE(Type(edit, root + "\\missing"));
    Click(app.Item(IDB_CREATE));
    TBox box = app.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Caption), "Kaveli");
    EXPECT_EQ(Str(box.Text), "The specified path does not exist or is not a folder.");
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_TRUE(app.NoBox());
    EXPECT_EQ(ListItems(list).size(), 1u);

    // Remove: the letter goes back to the letter list, the first free letter is selected.
    ASSERT_TRUE(ClickLine(list, 0));
    Click(app.Item(IDB_REMOVE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).empty(); }));
    EXPECT_EQ(SubstQuery(drive), "");
    EXPECT_EQ(ComboItems(combo), letters);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);

    // Map again with the first letter, tick the restore option and close.
    ASSERT_TRUE(Type(edit, sub + "\\"));
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
    char first = free.front();
    EXPECT_EQ(ListItems(list)[0], AnsiString(1, first) + ": -> " + sub + "\\"); // as typed
    ASSERT_TRUE(Toggle(check));
    Click(app.Item(IDB_CLOSE));
    EXPECT_EQ(app.WaitExit(), 0);

    TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadSection("DriveList"), std::vector<AnsiString>{AnsiString(1, first)});
    EXPECT_EQ(ini.ReadString("DriveList", AnsiString(1, first), ""), sub + "\\");
    EXPECT_TRUE(SameText(ReadRunValue(), "\"" + KaveliExe() + "\" -restore")) << ReadRunValue();

    // The logon start maps the saved drive again without a window.
    ASSERT_TRUE(SubstDelete(first));
    TKaveliRun logon("-restore");
    EXPECT_EQ(logon.WaitExit(), 0); // a dialog would have kept it running
    EXPECT_EQ(SubstQuery(first), sub + "\\");

    // Opened again, the box shows the Run value; unticked at close, file and value are gone.
    TKaveli again("");
    dlg = again.Main();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(SendMessageW(again.Item(IDC_RESTORE_CHECK), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(ListItems(again.Item(IDC_DRIVE_LIST)), std::vector<AnsiString>{AnsiString(1, first) + ": -> " + sub + "\\"});
    ASSERT_TRUE(Toggle(again.Item(IDC_RESTORE_CHECK)));
    PressKeys(dlg, {VK_MENU, VK_F4});
    EXPECT_EQ(again.WaitExit(), 0);
    EXPECT_EQ(GetFileAttributesW(W(SettingsFile())), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadRunValue(), "<none>");
}

TEST_F(KaveliUi, SecondStartBringsTheFirstBackAndEnds)
{
    TKaveli first("");
    HWND dlg = first.Main();
    ASSERT_TRUE(dlg);
    // Minimised from its system menu: Alt+Space, Minimize.
    PressKeys(dlg, {VK_MENU, VK_SPACE});
    ASSERT_TRUE(WaitUntil([&] { return InMenu(dlg); }));
    PressKey(dlg, 'N');
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(dlg) != 0; }));

    TKaveliRun second("C:\\");
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(dlg); })) << "the first instance stays minimised";

    // The folder browser opens and, cancelled, leaves the path field alone.
    HWND edit = first.Item(IDC_PATH_EDIT);
    ASSERT_TRUE(Type(edit, "C:\\kept"));
    Click(first.Item(IDB_BROWSE));
    HWND browser = first.WaitWindow([](HWND w) { return ClassOf(w) == L"#32770" && !IsMain(w); });
    ASSERT_TRUE(browser);
    PressKey(browser, VK_ESCAPE);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
    EXPECT_EQ(WindowText(edit), "C:\\kept");

    // A logon start while an instance runs maps nothing.
    char drive = FreeLetters().back();
    TIniFile(SettingsFile()).WriteString("DriveList", AnsiString(1, drive), root);
    TKaveliRun logon("-restore");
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

    TKaveli app("\"" + proj + "\"");
    HWND dlg = app.Main();
    ASSERT_TRUE(dlg);
    HWND list = app.Item(IDC_DRIVE_LIST), edit = app.Item(IDC_PATH_EDIT);

    // A folder whose subfolder holds the file shows nothing.
    ASSERT_TRUE(Type(edit, root));
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
    EXPECT_FALSE(app.NoticeShown());

    ASSERT_TRUE(Type(edit, proj));
    Click(app.Item(IDB_CREATE));
    HWND notice = app.WaitWindow(IsNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(WindowText(notice), "Kaveli");
    Click(GetDlgItem(notice, IDB_DONT_SHOW));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(notice); }));
    EXPECT_FALSE(TIniFile(SettingsFile()).ReadBool("General", "ShowQNTMessage", true));

    // Off now: the next mapping of the project shows no notice.
    ASSERT_EQ(ListItems(list).size(), 2u);
    ASSERT_TRUE(ClickLine(list, 1));
    Click(app.Item(IDB_REMOVE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 2; }));
    EXPECT_FALSE(app.NoticeShown());

    EXPECT_EQ(TIniFile(SettingsFile()).ReadSections(), std::vector<AnsiString>{"General"});
}

TEST_F(KaveliUi, NoFreeLetterIsReported)
{
    OccupyAllLetters();
    TKaveli app("C:\\");
    HWND dlg = app.Main();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(SendMessageW(app.Item(IDC_DRIVE_COMBO), CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(ListItems(app.Item(IDC_DRIVE_LIST)).empty()); // real drives are listed nowhere
    Click(app.Item(IDB_CREATE));
    TBox box = app.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text), "Unable to find an available drive letter.");
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_TRUE(app.NoBox());
    EXPECT_TRUE(IsWindow(dlg)); // the dialog stays; the test ends it
}

// A folder whose mapping no longer fits a 256-character buffer ("\\??\\" and 257 characters) is
// mapped, listed after Refresh, removed, saved and restored like any other.
TEST_F(KaveliUi, LongFolderIsListedRemovedSavedAndRestored)
{
    WideString folder = AnsiToWide(root);
    while (folder.size() < 257) {
        folder += u"\\" + WideString(std::min<size_t>(60, 257 - folder.size() - 1), u'a');
        ASSERT_TRUE(CreateDirectoryW(W(folder), nullptr));
    }
    ASSERT_EQ(folder.size(), 257u);
    const AnsiString path = WideToAnsi(folder);
    struct Removal {
        WideString dir;
        ~Removal()
        {
            for (WideString d = dir; d.size() > 0 && RemoveDirectoryW(W(d));)
                d = d.substr(0, d.rfind(u'\\'));
        }
    } removal{folder};

    TKaveli app("");
    ASSERT_TRUE(app.Main());
    HWND list = app.Item(IDC_DRIVE_LIST), combo = app.Item(IDC_DRIVE_COMBO);
    const std::vector<AnsiString> letters = ComboItems(combo);
    ASSERT_FALSE(letters.empty());
    const char drive = letters[0][0];
    const std::vector<AnsiString> listed = {AnsiString(1, drive) + ": -> " + path};
    ASSERT_TRUE(TypeInto(app.Item(IDC_PATH_EDIT), folder));
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list) == listed; }));
    EXPECT_EQ(SubstQuery(drive), path);

    Click(app.Item(IDB_REFRESH));
    ASSERT_TRUE(Settle(app.Main()));
    EXPECT_TRUE(WaitUntil([&] { return ListItems(list) == listed; }));
    EXPECT_EQ(ComboItems(combo).size(), letters.size() - 1);

    ASSERT_TRUE(ClickLine(list, 0));
    Click(app.Item(IDB_REMOVE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).empty(); }));
    EXPECT_TRUE(app.NoBox());
    EXPECT_EQ(SubstQuery(drive), "");
    EXPECT_EQ(ComboItems(combo), letters);

    // Mapped again, listed after Refresh, saved at Close and restored at logon.
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list) == listed; }));
    Click(app.Item(IDB_REFRESH));
    ASSERT_TRUE(Settle(app.Main()));
    EXPECT_TRUE(WaitUntil([&] { return ListItems(list) == listed; }));
    ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
    Click(app.Item(IDB_CLOSE));
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(TIniFile(SettingsFile()).ReadString("DriveList", AnsiString(1, drive), ""), path);
    ASSERT_TRUE(SubstDelete(drive));
    TKaveliRun logon("-restore");
    EXPECT_EQ(logon.WaitExit(), 0);
    EXPECT_EQ(SubstQuery(drive), path);
}

// The settings file saved as "Unicode" (UTF-16 with its mark) by an editor: restored at logon,
// its notice setting honoured, and kept in its own encoding when Kaveli closes, with the logon box
// clear and ticked.
TEST_F(KaveliUi, UnicodeSettingsFileIsRestoredAndKept)
{
    auto utf16 = [](const AnsiString& text) {
        std::string bytes = "\xFF\xFE";
        for (char c : text)
            bytes += {c, '\0'};
        return bytes;
    };
    const std::string free = FreeLetters();
    ASSERT_FALSE(free.empty());
    const char drive = free.back();
    const AnsiString proj = root + "\\proj";
    ASSERT_TRUE(CreateDirectoryA(proj.c_str(), nullptr));
    HANDLE f = CreateFileA((proj + "\\menu.qnt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    const AnsiString general = "; saved by an editor\r\n[General]\r\nShowQNTMessage=0\r\n";
    const AnsiString driveList = "[DriveList]\r\n" + AnsiString(1, drive) + "=" + proj + "\r\n";
    ASSERT_TRUE(PutBytes(SettingsFile(), utf16(general + "\r\n" + driveList)));

    TKaveliRun logon("-restore");
    EXPECT_EQ(logon.WaitExit(), 0);
    EXPECT_EQ(SubstQuery(drive), proj);
    ASSERT_TRUE(SubstDelete(drive));

    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "logon box ticked" : "logon box clear");
        TKaveli app("");
        ASSERT_TRUE(app.Main());
        HWND list = app.Item(IDC_DRIVE_LIST);
        // The notice stays off: mapping the project shows none.
        ASSERT_TRUE(TypeInto(app.Item(IDC_PATH_EDIT), Utf8ToWide(proj)));
        Click(app.Item(IDB_CREATE));
        ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
        EXPECT_FALSE(app.NoticeShown());
        const char mapped = ListItems(list)[0][0];
        if (restore) {
            ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
        }
        Click(app.Item(IDB_CLOSE));
        EXPECT_EQ(app.WaitExit(), 0);
        const AnsiString saved = "[DriveList]\r\n" + AnsiString(1, mapped) + "=" + proj + "\r\n";
        EXPECT_EQ(FileBytes(SettingsFile()), utf16(restore ? general + "\r\n" + saved : general));
        EXPECT_FALSE(TIniFile(SettingsFile()).ReadBool("General", "ShowQNTMessage", true));
        ASSERT_TRUE(SubstDelete(mapped));
    }
}

// The folder on the command line reaches the path field as typed: a backslash before the
// closing quote is part of the folder, a quote only quotes.
TEST_F(KaveliUi, CommandLineFolderReachesThePathFieldAsTyped)
{
    AnsiString spaced = root + "\\my folder";
    ASSERT_TRUE(CreateDirectoryA(spaced.c_str(), nullptr));
    struct Case {
        AnsiString commandLine, field;
    } cases[] = {
        {"\"" + spaced + "\"", spaced},
        {"\"" + spaced + "\\\"", spaced + "\\"},
        {"\"" + root + "\\sub\\\"", root + "\\sub\\"},
        {root + "\\sub\\", root + "\\sub\\"},
        {"\"C:\\\\\"", "C:\\\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        TKaveli app(c.commandLine);
        ASSERT_TRUE(app.Main());
        EXPECT_EQ(WindowText(app.Item(IDC_PATH_EDIT)), c.field);
    }
    RemoveDirectoryA(spaced.c_str());
}

// A folder whose name the code page can't hold is refused by every road into the path field; its
// neighbour, whose name the best fit would give, is never mapped in its place. The neighbour itself
// maps as named and is all that is saved.
TEST_F(KaveliNames, FolderNamedOutsideTheCodePageIsRefusedNotMappedToItsNeighbour)
{
    enum class How { Typed, Argument, Browsed };
    struct Road {
        const char* name;
        How how;
        WideString typed;   // into the path field (Typed)
        WideString started; // current folder of the program
    } roads[] = {
        {"typed", How::Typed, Exotic, u""},
        {"command-line argument", How::Argument, u"", u""},
        {"relative to the current folder", How::Typed, u".", Exotic},
        {"folder browser", How::Browsed, u"", u""},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        TKaveli app(road.how == How::Argument ? "\"" + Str(Exotic) + "\"" : AnsiString(), Str(road.started));
        ASSERT_TRUE(app.Main());
        HWND edit = app.Item(IDC_PATH_EDIT), list = app.Item(IDC_DRIVE_LIST);
        HWND combo = app.Item(IDC_DRIVE_COMBO);
        const size_t letters = ComboItems(combo).size();
        if (road.how == How::Typed) {
            ASSERT_TRUE(TypeInto(edit, road.typed));
        } else if (road.how == How::Browsed) {
            Click(app.Item(IDB_BROWSE));
            HWND browser = app.WaitWindow([](HWND w) { return ClassOf(w) == L"#32770" && !IsMain(w); });
            ASSERT_TRUE(browser);
            HWND tree = ChildOf(browser, [](HWND w) { return ClassOf(w) == WC_TREEVIEWW; });
            ASSERT_TRUE(tree);
            auto named = [](const WideString& name) { return [name](const WideString& text) { return text == name; }; };
            ASSERT_TRUE(PickInTree(app.Process(), tree,
                                   {named(u"My Computer"),
                                    [](const WideString& text) { return text.find(u"(C:)") != WideString::npos; },
                                    named(u"kaveli-names"), named(u"\u0141odz")}));
            Click(GetDlgItem(browser, IDOK));
            ASSERT_TRUE(WaitGone(browser));
        }
        if (road.how != How::Typed) {
            EXPECT_TRUE(WaitText(edit, Exotic)); // the field shows the name as it is
        }

        Click(app.Item(IDB_CREATE));
        TBox box = app.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Caption), "Kaveli");
        EXPECT_EQ(Str(box.Text),
                  "The specified path contains characters outside the system code page and cannot be mapped.");
        EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(app.NoBox());
        EXPECT_TRUE(NameMappings().empty());
        EXPECT_TRUE(ListItems(list).empty());
        EXPECT_EQ(ComboItems(combo).size(), letters);

        ASSERT_TRUE(TypeInto(edit, Plain));
        Click(app.Item(IDB_CREATE));
        ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
        const char drive = ListItems(list)[0][0];
        EXPECT_EQ(ListItems(list)[0], AnsiString(1, drive) + ": -> " + Str(Plain));
        EXPECT_EQ(NameMappings(), std::vector<WideString>{AsciiToWide(AnsiString(1, drive) + ": \\??\\") + Plain});
        ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
        Click(app.Item(IDB_CLOSE));
        EXPECT_EQ(app.WaitExit(), 0);
        TIniFile ini(SettingsFile());
        EXPECT_EQ(ini.ReadSection("DriveList"), std::vector<AnsiString>{AnsiString(1, drive)});
        EXPECT_EQ(ini.ReadString("DriveList", AnsiString(1, drive), ""), Str(Plain));

        ForgetNames();
        CleanSettings();
    }
}

// Mappings another program made to such a folder show as they are and can be removed; the settings
// file can't hold their names, so they are never saved for logon (nor a neighbour in their place),
// and Close says so once, naming them, when the mappings are to be restored.
TEST_F(KaveliNames, MappingMadeElsewhereShowsAsItIsAndIsNeverSaved)
{
    const std::string free = FreeLetters();
    ASSERT_GE(free.size(), 2u);
    const char drives[] = {free[free.size() - 2], free.back()};
    std::vector<AnsiString> listed;
    for (char drive : drives) {
        const wchar_t device[] = {wchar_t(drive), L':', 0};
        ASSERT_TRUE(DefineDosDeviceW(0, device, W(Exotic)));
        listed.push_back(AnsiString(1, drive) + ": -> " + Str(Exotic));
    }
    {
        // Nothing to be restored, nothing to tell.
        TKaveli app("");
        ASSERT_TRUE(app.Main());
        EXPECT_EQ(ListItems(app.Item(IDC_DRIVE_LIST)), listed);
        Click(app.Item(IDB_CLOSE));
        EXPECT_EQ(app.WaitExit(), 0);
    }
    {
        TKaveli app("");
        ASSERT_TRUE(app.Main());
        ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
        Click(app.Item(IDB_CLOSE));
        TBox box = app.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Caption), "Kaveli");
        EXPECT_EQ(Str(box.Text), "These virtual drives cannot be restored at logon because their paths cannot be "
                                 "saved exactly in the settings file or are too long:\n\n" +
                                     listed[0] + "\n" + listed[1]);
        EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_EQ(app.WaitExit(), 0); // told once, then closed
    }
    EXPECT_TRUE(TIniFile(SettingsFile()).ReadSection("DriveList").empty());
    EXPECT_NE(ReadRunValue(), "<none>");

    TKaveli app("");
    ASSERT_TRUE(app.Main());
    HWND list = app.Item(IDC_DRIVE_LIST);
    ASSERT_EQ(ListItems(list), listed);
    ASSERT_TRUE(ClickLine(list, 1));
    Click(app.Item(IDB_REMOVE));
    EXPECT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
    EXPECT_TRUE(app.NoBox());
    EXPECT_EQ(NameMappings().size(), 1u);
    EXPECT_EQ(ComboItems(app.Item(IDC_DRIVE_COMBO)).back(), AnsiString(1, drives[1]) + ":");
}

// A name the code page holds, accent and all, is mapped, saved and restored at logon as named.
TEST_F(KaveliNames, NameTheCodePageHoldsIsMappedSavedAndRestored)
{
    TKaveli app("");
    ASSERT_TRUE(app.Main());
    HWND list = app.Item(IDC_DRIVE_LIST);
    ASSERT_TRUE(TypeInto(app.Item(IDC_PATH_EDIT), Accented));
    Click(app.Item(IDB_CREATE));
    ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
    const char drive = ListItems(list)[0][0];
    EXPECT_EQ(ListItems(list)[0], AnsiString(1, drive) + ": -> " + Str(Accented));
    const std::vector<WideString> mapped = {AsciiToWide(AnsiString(1, drive) + ": \\??\\") + Accented};
    EXPECT_EQ(NameMappings(), mapped);
    ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
    Click(app.Item(IDB_CLOSE));
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(TIniFile(SettingsFile()).ReadString("DriveList", AnsiString(1, drive), ""), WideToAnsi(Accented));

    ForgetNames();
    TKaveliRun logon("-restore");
    EXPECT_EQ(logon.WaitExit(), 0);
    EXPECT_EQ(NameMappings(), mapped);
}

namespace {

// The current user's application data folder as the shell looks it up: under Wine from this
// value (the environment's APPDATA is not looked at), which the shell copies to "Shell Folders".
const wchar_t* const ShellFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t* const UserShellFoldersKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

struct TRegValue {
    bool Exists = false;
    DWORD Type = 0;
    std::vector<BYTE> Data;
};

TRegValue ReadValue(const wchar_t* key, const wchar_t* name)
{
    TRegValue value;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    if (RegQueryValueExW(h, name, nullptr, &value.Type, nullptr, &size) == ERROR_SUCCESS) {
        value.Data.resize(size);
        value.Exists = RegQueryValueExW(h, name, nullptr, &value.Type, value.Data.data(), &size) == ERROR_SUCCESS;
        value.Data.resize(size);
    }
    RegCloseKey(h);
    return value;
}

bool WriteValue(const wchar_t* key, const wchar_t* name, const TRegValue& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = value.Exists ? RegSetValueExW(h, name, 0, value.Type, value.Data.data(), DWORD(value.Data.size()))
                                 : RegDeleteValueW(h, name);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS || (!value.Exists && rc == ERROR_FILE_NOT_FOUND);
}

TRegValue StringValue(DWORD type, const WideString& text)
{
    TRegValue value{true, type, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    value.Data.assign(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
    return value;
}

// Same file, by identity: volume serial and file index.
bool SameFile(const WideString& a, const WideString& b)
{
    auto identity = [](const WideString& name, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileW(W(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x = {}, y = {};
    return identity(a, x) && identity(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Kaveli kept in a folder named outside the code page, for a user whose application data folder is
// named so too; beside each, the look-alike the best fit would give.
class KaveliPlaces : public KaveliUi {
protected:
    const WideString programFolder = u"C:\\kaveli-\u0141\u00f3d\u017a";
    const WideString program = programFolder + u"\\Kaveli.exe";
    const WideString appData = u"C:\\kaveli-appdata-\u0141\u00f3d\u017a";
    const WideString lookAlike = u"C:\\kaveli-appdata-L\u00f3dz";
    TRegValue savedUser, savedShell;

    void SetUp() override
    {
        KaveliUi::SetUp();
        savedUser = ReadValue(UserShellFoldersKey, L"AppData");
        savedShell = ReadValue(ShellFoldersKey, L"AppData");
        ASSERT_TRUE(savedUser.Exists);
        // A run ended half-way left our folder in place: the user's own is the system's default.
        if (savedUser.Data == StringValue(REG_EXPAND_SZ, appData).Data) {
            savedUser = StringValue(REG_EXPAND_SZ, u"%USERPROFILE%\\AppData\\Roaming");
            savedShell = TRegValue{};
        }
        for (const WideString& folder : {programFolder, appData, lookAlike})
            ASSERT_TRUE(CreateDirectoryW(W(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CopyFileW(W(ExePath(KAVELI_EXE)), W(program), FALSE));
        ASSERT_TRUE(WriteValue(UserShellFoldersKey, L"AppData", StringValue(REG_EXPAND_SZ, appData)));
    }
    void TearDown() override
    {
        EXPECT_TRUE(WriteValue(UserShellFoldersKey, L"AppData", savedUser));
        EXPECT_TRUE(WriteValue(ShellFoldersKey, L"AppData", savedShell));
        for (const WideString& folder : {appData, lookAlike})
            DeleteFileW(W(folder + u"\\Kaveli.ini"));
        DeleteFileW(W(program));
        for (const WideString& folder : {programFolder, appData, lookAlike})
            RemoveDirectoryW(W(folder));
        KaveliUi::TearDown();
    }
};

} // namespace

// The Run value names that very program, and the settings file lies in the folder as named: the
// logon start the Run value makes finds both.
TEST_F(KaveliPlaces, LogonEntryAndSettingsFileAreFoundByTheirExactNames)
{
    const std::string free = FreeLetters();
    ASSERT_FALSE(free.empty());
    const AnsiString sub = root + "\\sub";
    {
        TProgram app(program, IsMain, u"\"" + AnsiToWide(sub) + u"\"");
        ASSERT_TRUE(app.Main());
        Click(GetDlgItem(app.Main(), IDB_CREATE));
        HWND list = GetDlgItem(app.Main(), IDC_DRIVE_LIST);
        ASSERT_TRUE(WaitUntil([&] { return ListItems(list).size() == 1; }));
        ASSERT_TRUE(Toggle(GetDlgItem(app.Main(), IDC_RESTORE_CHECK)));
        Click(GetDlgItem(app.Main(), IDB_CLOSE));
        EXPECT_EQ(app.WaitExit(), 0);
    }
    const char drive = free.front();
    EXPECT_EQ(SubstQuery(drive), sub);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(RunKey, false));
    const WideString run = reg.ReadWideString(RunValueName);
    EXPECT_EQ(run, u"\"" + program + u"\" -restore");
    const size_t close = run.find(u'"', 1);
    ASSERT_NE(close, WideString::npos);
    EXPECT_TRUE(SameFile(run.substr(1, close - 1), program));

    EXPECT_EQ(TIniFile(appData + u"\\Kaveli.ini").ReadString("DriveList", AnsiString(1, drive), ""), sub);
    EXPECT_EQ(GetFileAttributesW(W(lookAlike + u"\\Kaveli.ini")), INVALID_FILE_ATTRIBUTES);

    // The logon: the Run value's command line, as it stands.
    ASSERT_TRUE(SubstDelete(drive));
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<wchar_t> line(run.begin(), run.end());
    line.push_back(0);
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(SubstQuery(drive), sub);
}

namespace {

// A folder whose full path is `length` characters, made level by level; removed again with its parents.
struct TDeepFolder {
    WideString Base, Path;
    TDeepFolder(const WideString& base, size_t length, char16_t fill) : Base(base), Path(base)
    {
        while (Path.size() < length) {
            const size_t rest = length - Path.size() - 1;
            const size_t n = rest > 60 ? (rest - 60 < 2 ? 50 : 60) : rest;
            Path += u"\\" + WideString(n, fill);
            CreateDirectoryW(W(LongPathForm(Path)), nullptr);
        }
    }
    ~TDeepFolder()
    {
        for (WideString d = Path; d.size() > Base.size() && RemoveDirectoryW(W(LongPathForm(d)));)
            d = d.substr(0, d.rfind(u'\\'));
    }
    bool Exists() const { return Path.size() > Base.size() && DirectoryExists(WideToAnsi(Path)); }
};

} // namespace

// The settings file as the user keeps it, in each of its line ends: Close with the logon box clear
// erases the drive list alone (the user's comment above the next section and the blank lines stay),
// a new list is added in the file's own line end, and a Close that changes nothing changes no byte.
TEST_F(KaveliUi, CloseKeepsWhatTheUserWroteInTheSettingsFile)
{
    struct Case {
        std::string eol;
        bool finalEol;
    } cases[] = {{"\r\n", true}, {"\n", true}, {"\r", false}};
    const AnsiString sub = root + "\\sub";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.eol));
        const std::string& n = c.eol;
        const std::string end = c.finalEol ? n : "";
        const std::string general = "; my settings" + n + "[General]" + n + "ShowQNTMessage=0" + n + n;
        const std::string backup = "; --- settings of my backup script ---" + n + "[Backup]" + n + "Dest=D:\\";
        ASSERT_TRUE(PutBytes(SettingsFile(), general + "[DriveList]" + n + "E=" + root + "\\old" + n + n + backup + end));
        {
            TKaveli app("");
            ASSERT_TRUE(app.Main());
            EXPECT_NE(IsDlgButtonChecked(app.Main(), IDC_RESTORE_CHECK), BST_CHECKED);
            Click(app.Item(IDB_CLOSE));
            EXPECT_EQ(app.WaitExit(), 0);
        }
        const std::string cleared = general + backup + end;
        EXPECT_EQ(FileBytes(SettingsFile()), cleared);

        char drive = 0;
        {
            TKaveli app("\"" + sub + "\"");
            ASSERT_TRUE(app.Main());
            drive = ComboItems(app.Item(IDC_DRIVE_COMBO)).at(0)[0];
            Click(app.Item(IDB_CREATE));
            ASSERT_TRUE(WaitUntil([&] { return ListItems(app.Item(IDC_DRIVE_LIST)).size() == 1; }));
            ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
            Click(app.Item(IDB_CLOSE));
            EXPECT_EQ(app.WaitExit(), 0);
        }
        const std::string saved =
            general + backup + n + n + "[DriveList]" + n + AnsiString(1, drive) + "=" + sub + n;
        EXPECT_EQ(FileBytes(SettingsFile()), saved);
        {
            TKaveli app("");
            ASSERT_TRUE(app.Main());
            EXPECT_EQ(IsDlgButtonChecked(app.Main(), IDC_RESTORE_CHECK), BST_CHECKED);
            EXPECT_EQ(ListItems(app.Item(IDC_DRIVE_LIST)).size(), 1u);
            Click(app.Item(IDB_CLOSE));
            EXPECT_EQ(app.WaitExit(), 0);
        }
        EXPECT_EQ(FileBytes(SettingsFile()), saved);
        ASSERT_TRUE(SubstDelete(drive));
        CleanSettings();
    }
}

// The settings file is rewritten where and as it lies: through a link (which stays a link), hidden
// and with its access list as they were; one marked read-only is not replaced, and the user is told.
TEST_F(KaveliUi, SettingsFileIsRewrittenWhereAndAsItLies)
{
    const AnsiString sub = root + "\\sub";
    const std::string general = "[General]\r\nShowQNTMessage=0\r\n";
    auto mapAndClose = [&](const std::function<void(TKaveli&)>& atClose = {}) { return MapAndClose(sub, atClose); };
    auto withList = [&](char drive) { return general + "\r\n[DriveList]\r\n" + AnsiString(1, drive) + "=" + sub + "\r\n"; };
    {
        SCOPED_TRACE("a link");
        const WideString real = AnsiToWide(root) + u"\\real.ini";
        ASSERT_TRUE(PutBytes(real, general));
        const AnsiString link = UnixName(SettingsFile()), target = UnixName(real);
        ASSERT_FALSE(link.empty());
        ASSERT_TRUE(Shell("ln -s '" + target + "' '" + link + "'"));
        ASSERT_TRUE(WaitUntil([&] { return FileBytes(SettingsFile()) == general; }));
        const char drive = mapAndClose();
        EXPECT_EQ(FileBytes(real), withList(drive));
        // Still the link: what the file it leads to holds, the settings name shows.
        ASSERT_TRUE(PutBytes(real, "; changed\r\n"));
        EXPECT_EQ(FileBytes(SettingsFile()), "; changed\r\n");
        ASSERT_TRUE(Shell("rm -f '" + link + "'"));
        EXPECT_TRUE(WaitUntil([&] { return GetFileAttributesW(W(SettingsFile())) == INVALID_FILE_ATTRIBUTES; }));
        EXPECT_EQ(FileBytes(real), "; changed\r\n");
        DeleteFileW(W(real));
        ASSERT_TRUE(SubstDelete(drive));
        CleanSettings();
    }
    {
        SCOPED_TRACE("hidden, with its own access list");
        ASSERT_TRUE(PutBytes(SettingsFile(), general));
        const WideString plain = AnsiToWide(root) + u"\\plain.ini";
        ASSERT_TRUE(PutBytes(plain, general));
        // Under Wine the access list is the file's mode.
        ASSERT_TRUE(Shell("chmod 600 '" + UnixName(SettingsFile()) + "'"));
        ASSERT_TRUE(WaitUntil([&] { return AccessListOf(SettingsFile()) != AccessListOf(plain); }));
        const std::vector<BYTE> security = AccessListOf(SettingsFile());
        ASSERT_FALSE(security.empty());
        ASSERT_TRUE(SetFileAttributesW(W(SettingsFile()), FILE_ATTRIBUTE_HIDDEN));
        const char drive = mapAndClose();
        EXPECT_EQ(FileBytes(SettingsFile()), withList(drive));
        const DWORD attr = GetFileAttributesW(W(SettingsFile()));
        EXPECT_NE(attr, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attr & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_EQ(AccessListOf(SettingsFile()), security);
        DeleteFileW(W(plain));
        ASSERT_TRUE(SubstDelete(drive));
        SetFileAttributesW(W(SettingsFile()), FILE_ATTRIBUTE_NORMAL);
        CleanSettings();
    }
    {
        SCOPED_TRACE("read-only");
        ASSERT_TRUE(PutBytes(SettingsFile(), general));
        ASSERT_TRUE(SetFileAttributesW(W(SettingsFile()), FILE_ATTRIBUTE_READONLY));
        const char drive = mapAndClose([&](TKaveli& app) {
            TBox box = app.WaitBox();
            ASSERT_TRUE(box);
            EXPECT_EQ(Str(box.Caption), "Kaveli");
            EXPECT_EQ(box.Text, u"The settings file is read-only, so the settings were not saved:\n\n" + SettingsFile());
            EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
            EXPECT_TRUE(AnswerBox(box, IDOK));
        });
        EXPECT_EQ(FileBytes(SettingsFile()), general);
        EXPECT_TRUE(GetFileAttributesW(W(SettingsFile())) & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(ReadRunValue(), "<none>"); // nothing of the close was kept
        ASSERT_TRUE(SubstDelete(drive));
        SetFileAttributesW(W(SettingsFile()), FILE_ATTRIBUTE_NORMAL);
        CleanSettings();
    }
}

// One length limit on every road: folders of 260, 270 and 300 characters are mapped as typed, a
// 300-character mapping made by another program is listed; Close saves them all and the logon start
// maps them all again. A folder past the limit is refused with a message that says so.
TEST_F(KaveliUi, LongFoldersAreMappedSavedAndRestoredOnOneLimit)
{
    const WideString base = AnsiToWide(root);
    TDeepFolder f260(base, 260, u'a'), f270(base, 270, u'b'), f300(base, 300, u'c'), other(base, 300, u'd');
    TDeepFolder tooLong(base, MaxFolderLength + 1, u'e');
    for (const TDeepFolder* f : {&f260, &f270, &f300, &other, &tooLong})
        ASSERT_TRUE(f->Exists()) << f->Path.size();
    const std::string free = FreeLetters();
    ASSERT_GE(free.size(), 4u);
    // Made by another program, in the form the system stores.
    const char elsewhere = free.back();
    const wchar_t device[] = {wchar_t(elsewhere), L':', 0};
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, device, W(u"\\??\\" + other.Path)));

    std::vector<AnsiString> expected = {AnsiString(1, elsewhere) + ": -> " + WideToAnsi(other.Path)};
    {
        TKaveli app("");
        ASSERT_TRUE(app.Main());
        HWND list = app.Item(IDC_DRIVE_LIST), combo = app.Item(IDC_DRIVE_COMBO);
        ASSERT_EQ(ListItems(list), expected);

        ASSERT_TRUE(TypeInto(app.Item(IDC_PATH_EDIT), tooLong.Path));
        Click(app.Item(IDB_CREATE));
        TBox box = app.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), "The specified path is too long to be mapped: a folder path can have at most 1023 characters.");
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_EQ(ListItems(list), expected);

        for (const TDeepFolder* f : {&f260, &f270, &f300}) {
            SCOPED_TRACE(f->Path.size());
            const char drive = ComboItems(combo).at(0)[0];
            ASSERT_TRUE(TypeInto(app.Item(IDC_PATH_EDIT), f->Path));
            Click(app.Item(IDB_CREATE));
            expected.push_back(AnsiString(1, drive) + ": -> " + WideToAnsi(f->Path));
            std::sort(expected.begin(), expected.end());
            ASSERT_TRUE(WaitUntil([&] { return ListItems(list) == expected; }));
            EXPECT_TRUE(app.NoBox());
            EXPECT_EQ(SubstQueryWide(drive), f->Path);
        }
        ASSERT_TRUE(Toggle(app.Item(IDC_RESTORE_CHECK)));
        Click(app.Item(IDB_CLOSE));
        EXPECT_EQ(app.WaitExit(), 0); // nothing left out, nothing to say
    }
    TIniFile ini(SettingsFile());
    std::vector<char> drives;
    for (const AnsiString& item : expected) {
        const char drive = item[0];
        drives.push_back(drive);
        EXPECT_EQ(ini.ReadString("DriveList", AnsiString(1, drive), ""), item.substr(6));
        ASSERT_TRUE(SubstDelete(drive));
    }
    TKaveliRun logon("-restore");
    EXPECT_EQ(logon.WaitExit(), 0);
    for (size_t i = 0; i < drives.size(); ++i)
        EXPECT_EQ(SubstQuery(drives[i]), expected[i].substr(6)) << drives[i];
}
