// The parts of Kaveli that need no Windows call: names, item texts, paths and the restore plan.
#pragma once

#include "rtl/SysUtils.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class TIniFile;

// Letters Kaveli offers and restores: D to Z (A to C are the system's).
constexpr char FirstDriveLetter = 'D';
constexpr char LastDriveLetter = 'Z';

// A settings key that names a drive: one letter D..Z in either case; gives it upper-case.
bool IsDriveKey(std::string_view key, char& drive);

// The Run value's data: the program's path quoted, so blanks in it can't start another program.
WideString MakeRunValue(std::u16string_view exeName);

// The logon start is the first argument exactly "-restore".
bool IsRestoreSwitch(std::string_view arg);

// List box item "E: -> C:\Work"; the folder starts at the seventh character.
AnsiString DriveItemText(std::string_view driveColon, std::string_view folder);
bool ParseDriveItem(std::u16string_view item, char& drive, WideString& folder);

// The longest folder, in the code page's characters, that Kaveli maps, saves and restores: one limit
// on every road, so what Close saves the logon start maps, and a value cut by a read (longer than
// this) is never taken for the folder it starts with.
constexpr size_t MaxFolderLength = 1023;

// The folder as the settings file can hold it: in the code page exactly, read back as written, and
// no longer than MaxFolderLength. Nothing when it can't (a name outside the code page, too long).
std::optional<AnsiString> SavableFolder(std::u16string_view folder);

// A Windows path that names one place whatever the current folder: "X:\..." or "\\server\share...".
bool IsFullyQualified(std::string_view path);
// Makes a typed path absolute against the current folder, the way the system would resolve it:
// "/" becomes "\", "." and ".." are resolved, a trailing backslash is kept. Empty stays empty.
AnsiString ExpandPath(std::string_view path, std::string_view currentDir);
// The same for names as the system holds them, every character kept.
WideString ExpandPath(std::u16string_view path, std::u16string_view currentDir);

// Settings file name: the application data folder (with its backslash) and the program's
// name with ".ini"; beside the program when there is no such folder.
AnsiString MakeIniFileName(std::string_view appDataFolder, std::string_view exeName);
WideString MakeIniFileName(std::u16string_view appDataFolder, std::u16string_view exeName);

struct TRestoreItem {
    char Drive;
    AnsiString Folder;
};

// What the logon start maps: keys of DriveList in file order that are drive letters, whose
// folder is a fully qualified, existing folder of at most MaxFolderLength characters and whose letter is free (a saved mapping never
// hides a disk, a network drive or another mapping). A letter is taken once.
std::vector<TRestoreItem> PlanRestore(const TIniFile& ini, const std::function<bool(const AnsiString&)>& isFolder,
                                      const std::function<bool(char)>& isDriveFree);
