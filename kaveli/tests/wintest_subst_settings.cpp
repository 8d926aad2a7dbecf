// Drive substitution and settings against the real system calls (under Wine in CI).
#include "kaveli/KaveliLogic.h"
#include "kaveli/iniproc.h"
#include "kaveli/subst.h"
#include "rtl/IniFiles.h"
#include "rtl/Platform.h"
#include "rtl/Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

AnsiString RawTarget(char drive)
{
    char device[3] = {drive, ':', '\0'};
    char buffer[8192] = {};
    return QueryDosDeviceA(device, buffer, sizeof buffer) ? AnsiString(buffer) : AnsiString();
}

std::string FreeLetters()
{
    std::string letters;
    for (char d = 'D'; d <= 'Z'; ++d)
        if (IsDriveFree(d))
            letters += d;
    return letters;
}

AnsiString MakeTempFolder(const char* leaf)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    AnsiString folder = AnsiString(temp) + leaf + std::to_string(GetTickCount());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

const AnsiString RunKey = AnsiString(RunKeyParent) + "\\Run";

} // namespace

TEST(SubstWin, MapsQueriesAndRemovesAFreeLetter)
{
    std::string free = FreeLetters();
    ASSERT_GE(free.size(), 2u);
    char drive = free.back();
    AnsiString folder = MakeTempFolder("kaveli-subst");

    ASSERT_TRUE(SubstCreate(drive, folder));
    EXPECT_EQ(RawTarget(drive), "\\??\\" + folder);
    EXPECT_EQ(SubstQuery(drive), folder);
    EXPECT_FALSE(IsDriveFree(drive)); // mapped, whatever the drive type says
    EXPECT_TRUE(SubstDelete(drive));
    EXPECT_EQ(SubstQuery(drive), "");
    EXPECT_TRUE(IsDriveFree(drive));
    EXPECT_FALSE(SubstDelete(drive)); // nothing left to remove

    // A trailing backslash stays part of the definition.
    ASSERT_TRUE(SubstCreate(drive, folder + "\\"));
    EXPECT_EQ(SubstQuery(drive), folder + "\\");
    EXPECT_TRUE(SubstDelete(drive));
    EXPECT_FALSE(SubstCreate(drive, ""));
    RemoveDirectoryA(folder.c_str());
}

// However long a folder the system takes ("\\??\\" and a path of 252 characters or more no longer
// fit 256), its mapping reads back whole, keeps its letter taken and can be removed.
TEST(SubstWin, LongFoldersReadBackWholeAndAreRemoved)
{
    const char drive = FreeLetters().back();
    for (size_t length : {250u, 251u, 252u, 256u, 257u, 259u, 260u, 261u, 300u, 1000u, 4000u}) {
        SCOPED_TRACE(length);
        AnsiString folder = "C:\\kaveli-long";
        while (folder.size() < length)
            folder += folder.size() % 100 == 0 ? '\\' : 'a'; // names well below 255 characters
        ASSERT_EQ(folder.size(), length);
        ASSERT_TRUE(SubstCreate(drive, folder)); // the folder need not exist to be mapped
        EXPECT_EQ(SubstQuery(drive), folder);
        EXPECT_EQ(SubstQueryWide(drive), AnsiToWide(folder));
        EXPECT_FALSE(IsDriveFree(drive));
        EXPECT_TRUE(SubstDelete(drive));
        EXPECT_EQ(RawTarget(drive), "");
        EXPECT_TRUE(IsDriveFree(drive));
    }
}

// A long folder given in any form (long, UNC, with "." and ".." parts) is kept as the system names it
// and listed in its plain form.
TEST(SubstWin, LongFoldersInEveryFormAreKeptInTheSystemsForm)
{
    const char drive = FreeLetters().back();
    AnsiString tail;
    while (tail.size() < 300)
        tail += tail.size() % 100 == 99 ? '\\' : 'b';
    struct Case {
        AnsiString given, raw, listed;
    } cases[] = {
        {"C:\\kaveli-" + tail, "\\??\\C:\\kaveli-" + tail, "C:\\kaveli-" + tail},
        {"\\\\?\\C:\\kaveli-" + tail, "\\??\\C:\\kaveli-" + tail, "C:\\kaveli-" + tail},
        {"C:\\kaveli-x\\.\\y\\..\\..\\kaveli-" + tail, "\\??\\C:\\kaveli-" + tail, "C:\\kaveli-" + tail},
        {"\\\\server\\share\\" + tail, "\\??\\UNC\\server\\share\\" + tail, "\\\\server\\share\\" + tail},
        {"\\\\?\\UNC\\server\\share\\" + tail, "\\??\\UNC\\server\\share\\" + tail, "\\\\server\\share\\" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_TRUE(SubstCreate(drive, c.given));
        EXPECT_EQ(RawTarget(drive), c.raw);
        EXPECT_EQ(SubstQuery(drive), c.listed);
        EXPECT_TRUE(SubstDelete(drive));
        EXPECT_EQ(RawTarget(drive), "");
    }
}

TEST(SubstWin, NetworkSharesComeBackInTheirOwnForm)
{
    char drive = FreeLetters().back();
    ASSERT_TRUE(SubstCreate(drive, "\\\\server\\share"));
    EXPECT_EQ(RawTarget(drive), "\\??\\UNC\\server\\share");
    EXPECT_EQ(SubstQuery(drive), "\\\\server\\share");
    EXPECT_TRUE(SubstDelete(drive));
    EXPECT_EQ(RawTarget(drive), "");
}

TEST(SubstWin, LeavesDrivesThatAreNotMappingsAlone)
{
    // A device path (a disk, a redirector) is no mapping: it reads back empty and is never removed.
    char drive = FreeLetters().back();
    char device[3] = {drive, ':', '\0'};
    ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, device, "\\Device\\KaveliTestVolume"));
    EXPECT_EQ(SubstQuery(drive), "");
    EXPECT_FALSE(SubstDelete(drive));
    EXPECT_EQ(RawTarget(drive), "\\Device\\KaveliTestVolume");
    EXPECT_FALSE(IsDriveFree(drive));
    EXPECT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE, device,
                                 "\\Device\\KaveliTestVolume"));

    // The system drive is not ours either.
    EXPECT_EQ(SubstQuery('C'), "");
    EXPECT_FALSE(SubstDelete('C'));
    EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST(SubstWin, ShortPath)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_FALSE(ShortPathOf(windows).empty());
    EXPECT_EQ(ShortPathOf("C:\\no such folder here\\x"), "");
}

TEST(SettingsWin, FileNameAndRunValue)
{
    WideString appData = GetAppDataFolder();
    ASSERT_FALSE(appData.empty());
    EXPECT_EQ(appData.back(), u'\\');
    EXPECT_TRUE(Platform::DirectoryExists(appData));
    EXPECT_EQ(IniFileName, appData + u"winrun_kaveli.ini");
    EXPECT_NE(AppExeName.find(u"winrun_kaveli.exe"), WideString::npos);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(RunKey, true));
    bool had = reg.ValueExists(RunValueName);
    AnsiString before = reg.ReadString(RunValueName);

    SetRestoreAtLogon(false);
    EXPECT_FALSE(IsRestoreAtLogon());
    SetRestoreAtLogon(false); // a missing value is no error
    SetRestoreAtLogon(true);
    EXPECT_TRUE(IsRestoreAtLogon());
    EXPECT_EQ(reg.ReadWideString(RunValueName), u"\"" + AppExeName + u"\" -restore");
    reg.WriteString(RunValueName, "something else"); // someone else's data still counts
    EXPECT_TRUE(IsRestoreAtLogon());
    SetRestoreAtLogon(false);
    EXPECT_FALSE(reg.ValueExists(RunValueName));

    if (had)
        reg.WriteString(RunValueName, before);
}

TEST(SettingsWin, RestoreMapsSavedFoldersOnFreeLettersOnly)
{
    std::string free = FreeLetters();
    ASSERT_GE(free.size(), 3u);
    char fresh = free[free.size() - 1], taken = free[free.size() - 2], missing = free[free.size() - 3];
    AnsiString folder = MakeTempFolder("kaveli-restore"), other = MakeTempFolder("kaveli-other");
    WideString saved = IniFileName;
    IniFileName = AnsiToWide(folder + "\\settings.ini");
    SaveDriveMapping(fresh, folder);
    SaveDriveMapping(taken, folder);
    SaveDriveMapping(missing, folder + "\\gone");
    TIniFile(IniFileName).WriteString("DriveList", "Drive", folder);
    ASSERT_TRUE(SubstCreate(taken, other)); // someone else's mapping stays visible

    RestoreDrives();
    EXPECT_EQ(SubstQuery(fresh), folder);
    EXPECT_EQ(SubstQuery(taken), other);
    EXPECT_EQ(SubstQuery(missing), "");
    if (fresh != 'D' && taken != 'D' && missing != 'D' && IsDriveFree('D')) {
        EXPECT_EQ(SubstQuery('D'), ""); // "Drive" is no letter key
    }

    EXPECT_TRUE(SubstDelete(fresh));
    EXPECT_TRUE(SubstDelete(taken));
    EXPECT_EQ(TIniFile(IniFileName).ReadSection("DriveList").size(), 4u); // the restore changes nothing
    Platform::FileDelete(IniFileName);
    IniFileName = saved;
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(other.c_str());
}
