#include "kaveli/KaveliLogic.h"
#include "kaveli/iniproc.h"
#include "kaveli/subst.h"
#include "rtl/IniFiles.h"
#include "rtl/Platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

AnsiString TempIni(const char* leaf)
{
    return WideToAnsi(Platform::GetTempDir()) + leaf + std::to_string(Platform::GetTickCount()) + ".ini";
}

// Points the settings routines at a scratch file for one test.
struct ScratchSettings : ::testing::Test {
    WideString saved = IniFileName;
    void SetUp() override { IniFileName = AnsiToWide(TempIni("kaveli-settings")); }
    void TearDown() override
    {
        Platform::FileDelete(IniFileName);
        IniFileName = saved;
    }
};

} // namespace

TEST(Subst, IncludeBackslashAndTargets)
{
    EXPECT_EQ(IncludeBackslash(""), "\\");
    EXPECT_EQ(IncludeBackslash("C:"), "C:\\");
    EXPECT_EQ(IncludeBackslash("C:\\"), "C:\\");

    struct Case {
        const char* target;
        const char* folder;
    } cases[] = {
        {"\\??\\C:\\Work", "C:\\Work"},
        {"\\??\\C:\\Work\\", "C:\\Work\\"},
        {"\\??\\UNC\\server\\share", "\\\\server\\share"},
        {"\\??\\unc\\server\\share", "\\\\server\\share"},
        {"\\??\\UNCX\\a", "UNCX\\a"},
        {"\\Device\\HarddiskVolume1", ""},
        {"\\Device\\LanmanRedirector\\;E:0\\server\\share", ""},
        {"\\?" "?/C:\\Work", ""},
        {"\\?" "?\\C:", "C:"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstTargetToFolder(c.target), c.folder) << c.target;
    // Only the first target of the system's list counts.
    EXPECT_EQ(SubstTargetToFolder(std::string_view("\\??\\C:\\A\0\\??\\C:\\B\0", 20)), "C:\\A");
    // Read wide, a name the code page lacks comes through whole.
    EXPECT_EQ(SubstTargetToFolder(u"\\??\\C:\\\u0141odz"), u"C:\\\u0141odz");
    EXPECT_EQ(SubstTargetToFolder(u"\\??\\unc\\server\\\u0141odz"), u"\\\\server\\\u0141odz");
    EXPECT_EQ(SubstTargetToFolder(u"\\??\\C:\\a\xD800"), u"C:\\a\xD800");
}

TEST(KaveliLogic, DriveKeysRunValueAndSwitch)
{
    std::set<std::string> accepted;
    for (const char* key : {"D", "e", "Z", "z", "C", "c", "A", "Drive", "", "1", "[", "DD", "\xc4"}) {
        char drive = 0;
        if (IsDriveKey(key, drive))
            accepted.insert(std::string(1, drive));
    }
    EXPECT_EQ(accepted, (std::set<std::string>{"D", "E", "Z"}));

    EXPECT_EQ(MakeRunValue(u"C:\\Tools\\Kaveli.exe"), u"\"C:\\Tools\\Kaveli.exe\" -restore");
    EXPECT_EQ(MakeRunValue(u"C:\\Program Files\\My Tools\\Kaveli.exe"),
              u"\"C:\\Program Files\\My Tools\\Kaveli.exe\" -restore");

    EXPECT_TRUE(IsRestoreSwitch("-restore"));
    for (const char* other : {"-Restore", "/restore", "-restore ", "restore", ""})
        EXPECT_FALSE(IsRestoreSwitch(other)) << other;
}

TEST(KaveliLogic, ItemTextsAndIniNames)
{
    EXPECT_EQ(DriveItemText("E:", "C:\\Work"), "E: -> C:\\Work");
    char drive = 0;
    WideString folder;
    ASSERT_TRUE(ParseDriveItem(u"E: -> C:\\Work\\", drive, folder));
    EXPECT_EQ(drive, 'E');
    EXPECT_EQ(folder, u"C:\\Work\\");
    EXPECT_FALSE(ParseDriveItem(u"E:", drive, folder));
    EXPECT_FALSE(ParseDriveItem(u"E: C:\\Work", drive, folder));

    EXPECT_EQ(MakeIniFileName("C:\\Users\\u\\AppData\\Roaming\\", "C:\\Tools\\Kaveli.exe"),
              "C:\\Users\\u\\AppData\\Roaming\\Kaveli.ini");
    EXPECT_EQ(MakeIniFileName("", "C:\\Tools\\Kaveli.exe"), "C:\\Tools\\Kaveli.ini");
    EXPECT_EQ(MakeIniFileName("", "C:\\My.Tools\\Kaveli"), "C:\\My.Tools\\Kaveli.ini");
    // Named exactly, whatever the code page holds.
    EXPECT_EQ(MakeIniFileName(u"C:\\Users\\\u0141\u00f3d\u017a\\AppData\\Roaming\\", u"C:\\Tools\\Kaveli.exe"),
              u"C:\\Users\\\u0141\u00f3d\u017a\\AppData\\Roaming\\Kaveli.ini");
    EXPECT_EQ(MakeIniFileName(u"", u"C:\\\u0141\u00f3d\u017a\\Kaveli.exe"), u"C:\\\u0141\u00f3d\u017a\\Kaveli.ini");
    EXPECT_EQ(MakeIniFileName(u"C:\\Users\\a\xD800\\AppData\\Roaming\\", u"C:\\T\xDC01ols\\Kaveli.exe"),
              u"C:\\Users\\a\xD800\\AppData\\Roaming\\Kaveli.ini");
    EXPECT_EQ(MakeIniFileName(u"", u"C:\\T\xDC01ols\\Kaveli.exe"), u"C:\\T\xDC01ols\\Kaveli.ini");
    EXPECT_EQ(MakeRunValue(u"C:\\\u0141\u00f3d\u017a\\Kaveli.exe"),
              u"\"C:\\\u0141\u00f3d\u017a\\Kaveli.exe\" -restore");

    WideString wideFolder;
    ASSERT_TRUE(ParseDriveItem(u"E: -> C:\\\u0141odz", drive, wideFolder));
    EXPECT_EQ(drive, 'E');
    EXPECT_EQ(wideFolder, u"C:\\\u0141odz");
    EXPECT_FALSE(ParseDriveItem(u"E: C:\\Work", drive, wideFolder));
    EXPECT_FALSE(ParseDriveItem(u"\u0141: -> C:\\Work", drive, wideFolder));
}

// What Close saves: a folder the settings file holds exactly and reads back the same.
TEST(KaveliLogic, SavableFolders)
{
    struct Case {
        WideString folder;
        std::optional<AnsiString> saved;
    } cases[] = {
        {u"C:\\Work", "C:\\Work"},
        {u"C:\\Work\\", "C:\\Work\\"},
        {u"\\\\server\\share", "\\\\server\\share"},
        {u"C:\\L\u00f3dz", "C:\\L\363dz"},
        // One length limit: what Close saves is what the logon start maps.
        {u"C:\\" + WideString(MaxFolderLength - 3, u'a'), "C:\\" + AnsiString(MaxFolderLength - 3, 'a')},
        {u"C:\\" + WideString(MaxFolderLength - 2, u'a'), std::nullopt},
        {u"C:\\\u0141\u00f3d\u017a", std::nullopt}, // outside the code page: never a look-alike
        {u"C:\\\uFF02x", std::nullopt},
        {u"C:\\" + WideString(2045, u'a'), std::nullopt}, // longer than a read gives back
        {u"C:\\Work ", std::nullopt},
        {u" C:\\Work", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavableFolder(c.folder), c.saved) << WideToUtf8(c.folder);
}

TEST(KaveliLogic, PathsAreMadeAbsoluteAsTheSystemWould)
{
    struct Case {
        const char* typed;
        const char* cwd;
        const char* absolute;
    } cases[] = {
        {"C:\\Work", "D:\\Here", "C:\\Work"},
        {"C:\\Work\\", "D:\\Here", "C:\\Work\\"}, // trailing backslash kept as typed
        {"c:/Work/Sub", "D:\\Here", "c:\\Work\\Sub"},
        {"C:\\", "D:\\Here", "C:\\"},
        {"Sub", "D:\\Here", "D:\\Here\\Sub"},
        {".\\Sub\\..\\Other\\", "D:\\Here", "D:\\Here\\Other\\"},
        {"..\\..\\..", "D:\\Here\\Deep", "D:\\"},
        {"\\Top", "D:\\Here", "D:\\Top"},
        {"D:Sub", "D:\\Here", "D:\\Here\\Sub"},
        {"E:Sub", "D:\\Here", "E:\\Sub"},
        {"\\\\server\\share\\dir\\..\\x", "D:\\Here", "\\\\server\\share\\x"},
        {"\\\\server\\share\\..\\..", "D:\\Here", "\\\\server\\share\\"},
        {"Sub", "\\\\server\\share\\dir", "\\\\server\\share\\dir\\Sub"},
        {"\\Top", "\\\\server\\share\\dir", "\\\\server\\share\\Top"},
        {"", "D:\\Here", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandPath(c.typed, c.cwd), c.absolute) << c.typed << " in " << c.cwd;
    EXPECT_EQ(ExpandPath(u"..\\\u0141odz\\.", u"C:\\Here\\\u017b"), u"C:\\Here\\\u0141odz");
    // A name the system holds with an unpaired surrogate (legal on NTFS) keeps it, unit for unit.
    EXPECT_EQ(ExpandPath(u"..\\s\xD800x\\.\\\xDC00", u"C:\\Here\\\xDBFF"), u"C:\\Here\\s\xD800x\\\xDC00");

    for (const char* full : {"C:\\", "c:/x", "\\\\server\\share"})
        EXPECT_TRUE(IsFullyQualified(full)) << full;
    for (const char* partial : {"C:", "C:x", "\\x", "x", "", "\\\\", "\\\\\\x"})
        EXPECT_FALSE(IsFullyQualified(partial)) << partial;
}

TEST_F(ScratchSettings, NoticeSwitchFollowsTheBooleanRule)
{
    EXPECT_TRUE(ReadShowNotice()); // no file
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"yes", true}, {"0", false}, {"0x0", false}, {"2", true},  {"", true},
                 {"1", true},   {"-1", true}, {"0x", true},   {"$0", false}, {"99999999999", true}};
    for (const Case& c : cases) {
        TIniFile(IniFileName).WriteString("General", "ShowQNTMessage", c.value);
        EXPECT_EQ(ReadShowNotice(), c.expected) << '"' << c.value << '"';
    }
    WriteShowNotice(false);
    EXPECT_EQ(TIniFile(IniFileName).ReadString("General", "ShowQNTMessage", ""), "0");
    EXPECT_FALSE(ReadShowNotice());
    WriteShowNotice(true);
    EXPECT_EQ(TIniFile(IniFileName).ReadString("General", "ShowQNTMessage", ""), "1");
}

TEST_F(ScratchSettings, DriveListIsSavedClearedAndTheEmptyFileRemoved)
{
    SaveDriveMapping('E', "C:\\Work");
    SaveDriveMapping('G', "\\\\server\\share");
    TIniFile ini(IniFileName);
    EXPECT_EQ(ini.ReadSection("DriveList"), (std::vector<AnsiString>{"E", "G"}));
    EXPECT_EQ(ini.ReadString("DriveList", "G", ""), "\\\\server\\share");
    DeleteIniIfEmpty();
    EXPECT_NE(Platform::FileGetAttr(IniFileName), -1); // still holds a section
    ClearDriveList();
    EXPECT_FALSE(ini.SectionExists("DriveList"));
    DeleteIniIfEmpty();
    EXPECT_EQ(Platform::FileGetAttr(IniFileName), -1);
    // Notice left on, nothing to restore: the closing routine leaves no file behind.
    ClearDriveList();
    DeleteIniIfEmpty();
    EXPECT_EQ(Platform::FileGetAttr(IniFileName), -1);
    // The notice switched off keeps the file.
    WriteShowNotice(false);
    ClearDriveList();
    DeleteIniIfEmpty();
    EXPECT_NE(Platform::FileGetAttr(IniFileName), -1);
}

// A settings file an editor saved as Unicode: read as the profile calls read it, written back in
// its own encoding, and never deleted while it holds anything.
TEST_F(ScratchSettings, UnicodeFileIsReadAndKept)
{
    auto utf16 = [](const WideString& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    };
    auto write = [&](const std::string& bytes) {
        Platform::THandle h = Platform::FileCreate(IniFileName);
        ASSERT_NE(h, Platform::InvalidHandle);
        Platform::FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size()));
        Platform::FileClose(h);
    };
    auto read = [&] {
        std::string bytes;
        Platform::THandle h = Platform::FileOpen(IniFileName, Platform::fmOpenRead);
        char buffer[4096];
        for (int32_t n; h != Platform::InvalidHandle && (n = Platform::FileRead(h, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        if (h != Platform::InvalidHandle)
            Platform::FileClose(h);
        return bytes;
    };
    const WideString general = u"; \u0141\u00f3d\u017a\r\n[General]\r\nShowQNTMessage=0\r\n";
    write(utf16(general + u"\r\n[DriveList]\r\nE=C:\\Work\r\n"));
    EXPECT_FALSE(ReadShowNotice());
    auto any = [](const AnsiString&) { return true; };
    auto free = [](char) { return true; };
    std::vector<TRestoreItem> plan = PlanRestore(TIniFile(IniFileName), any, free);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].Drive, 'E');
    EXPECT_EQ(plan[0].Folder, "C:\\Work");

    // Closed with restore on, then off: the list replaced, the rest as it was, in UTF-16.
    ReplaceDriveList({{'F', "C:\\L\363dz"}});
    EXPECT_EQ(read(), utf16(general + u"\r\n[DriveList]\r\nF=C:\\L\u00f3dz\r\n"));
    ReplaceDriveList({});
    DeleteIniIfEmpty();
    EXPECT_EQ(read(), utf16(general));

    // A file that holds only a comment is kept; one that holds nothing goes.
    write("; mine\r\n");
    DeleteIniIfEmpty();
    EXPECT_EQ(read(), "; mine\r\n");
    write(utf16(u"\r\n"));
    DeleteIniIfEmpty();
    EXPECT_EQ(Platform::FileGetAttr(IniFileName), -1);
}

TEST_F(ScratchSettings, RestorePlanMapsOnlyFreeLettersAndExistingFolders)
{
    TIniFile ini(IniFileName);
    ini.WriteString("DriveList", "E", "C:\\Work");
    ini.WriteString("DriveList", "Drive", "C:\\Work");   // not a letter
    ini.WriteString("DriveList", "1", "C:\\Work");       // not a letter
    ini.WriteString("DriveList", "C", "C:\\Work");       // the system's letter
    ini.WriteString("DriveList", "f", "C:\\Gone");       // folder no longer there
    ini.WriteString("DriveList", "G", "Relative\\Path"); // would depend on the current folder
    ini.WriteString("DriveList", "H", "C:\\Work");       // letter in use
    ini.WriteString("DriveList", "i", "\\\\server\\share");
    ini.WriteString("DriveList", "J", "");
    // Past the one length limit: never saved, so never mapped (nor the folder a cut value starts with).
    ini.WriteString("DriveList", "K", "C:\\" + AnsiString(MaxFolderLength - 2, 'k'));
    ini.WriteString("DriveList", "L", "C:\\" + AnsiString(MaxFolderLength - 3, 'l'));
    auto isFolder = [](const AnsiString& f) { return f != "C:\\Gone"; };
    auto isFree = [](char d) { return d != 'H'; };
    std::vector<TRestoreItem> plan = PlanRestore(ini, isFolder, isFree);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].Drive, 'E');
    EXPECT_EQ(plan[0].Folder, "C:\\Work");
    EXPECT_EQ(plan[1].Drive, 'I');
    EXPECT_EQ(plan[1].Folder, "\\\\server\\share");
    EXPECT_EQ(plan[2].Drive, 'L');
    EXPECT_EQ(plan[2].Folder.size(), MaxFolderLength);
    // Garbage file: nothing to do, no crash.
    Platform::THandle h = Platform::FileCreate(IniFileName);
    const char junk[] = "\xff\xfe[DriveList\x00]\r\n\x01=\x02\r\n";
    Platform::FileWrite(h, junk, sizeof junk - 1);
    Platform::FileClose(h);
    EXPECT_TRUE(PlanRestore(ini, isFolder, isFree).empty());
}

#if !defined(_WIN32)
#include <unistd.h>

// A settings name that is a link to an empty file is the user's: neither the link nor the file it
// leads to is deleted.
TEST_F(ScratchSettings, AnEmptyFileBehindALinkIsNotDeleted)
{
    const AnsiString real = TempIni("kaveli-real");
    Platform::FileClose(Platform::FileCreate(real));
    ASSERT_EQ(::symlink(real.c_str(), WideToUtf8(IniFileName).c_str()), 0);
    ReplaceDriveList({});
    DeleteIniIfEmpty();
    EXPECT_NE(Platform::FileGetAttr(IniFileName), -1);
    EXPECT_NE(Platform::FileGetAttr(real), -1);
    Platform::FileDelete(real);
}
#endif
