// Drive substitution and settings against the real system calls (under Wine in CI).
#include "kaveli/KaveliLogic.h"
#include "kaveli/iniproc.h"
#include "kaveli/subst.h"
#include "rtl/IniFiles.h"
#include "rtl/Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

AnsiString RawTarget(char drive)
{
    char device[3] = {drive, ':', '\0'};
    char buffer[1024] = {};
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
    AnsiString appData = GetAppDataFolder();
    ASSERT_FALSE(appData.empty());
    EXPECT_EQ(appData.back(), '\\');
    EXPECT_TRUE(DirectoryExists(appData));
    EXPECT_EQ(IniFileName, appData + "winrun_kaveli.ini");
    EXPECT_NE(AppExeName.find("winrun_kaveli.exe"), AnsiString::npos);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(RunKey, true));
    bool had = reg.ValueExists(RunValueName);
    AnsiString before = reg.ReadString(RunValueName);

    SetRestoreAtLogon(false);
    EXPECT_FALSE(IsRestoreAtLogon());
    SetRestoreAtLogon(false); // a missing value is no error
    SetRestoreAtLogon(true);
    EXPECT_TRUE(IsRestoreAtLogon());
    EXPECT_EQ(reg.ReadString(RunValueName), "\"" + AppExeName + "\" -restore");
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
    AnsiString saved = IniFileName;
    IniFileName = folder + "\\settings.ini";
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
    DeleteFileA(IniFileName.c_str());
    IniFileName = saved;
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(other.c_str());
}
