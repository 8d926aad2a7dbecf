// What Kaveli keeps between runs: the settings file (notice switch, drives to restore) and
// the Run value that starts it with -restore at logon.
#pragma once

#include "kaveli/KaveliLogic.h"
#include "rtl/SysUtils.h"

#include <vector>

// Set at start: the program's own path and the settings file beside it or in the user's
// application data folder. Tests may point IniFileName elsewhere.
// Both are known by their exact names, whatever the code page holds.
extern WideString AppExeName;
extern WideString IniFileName;

constexpr const char* RunKeyParent = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* RunValueName = "Kaveli";

// Portable: the settings file.
bool ReadShowNotice();
void WriteShowNotice(bool value);
void ClearDriveList();
void SaveDriveMapping(char drive, const AnsiString& folder);
// Deletes the file only when it holds nothing but blank lines: nothing it held is lost.
void DeleteIniIfEmpty();
// The whole list of drives to restore in one write (an empty list erases it): a write that fails
// leaves the old list in the file.
void ReplaceDriveList(const std::vector<TRestoreItem>& drives);

// Windows only.
bool IsRestoreAtLogon();
void SetRestoreAtLogon(bool value);
void RestoreDrives();
WideString GetAppDataFolder();
WideString OwnExeName(); // the running program's full path
// A letter nothing stands behind: no disk, no network drive, no mapping of any kind.
bool IsDriveFree(char drive);
bool DirectoryExists(const AnsiString& path);
