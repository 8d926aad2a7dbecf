// Settings file routines: each one opens the file, does one thing and lets it go.
#include "kaveli/iniproc.h"

#include "kaveli/KaveliLogic.h"
#include "rtl/IniFiles.h"
#include "rtl/Platform.h"

// Both are made when the program starts, in this order.
WideString AppExeName = OwnExeName();
WideString IniFileName = MakeIniFileName(GetAppDataFolder(), AppExeName);

bool ReadShowNotice() { return TIniFile(IniFileName).ReadBool("General", "ShowQNTMessage", true); }

void WriteShowNotice(bool value) { TIniFile(IniFileName).WriteBool("General", "ShowQNTMessage", value); }

void ClearDriveList() { TIniFile(IniFileName).EraseSection("DriveList"); }

void SaveDriveMapping(char drive, const AnsiString& folder)
{
    TIniFile(IniFileName).WriteString("DriveList", AnsiString(1, drive), folder);
}

void ReplaceDriveList(const std::vector<TRestoreItem>& drives)
{
    // In place: an unchanged list leaves the file as it is, and what the user wrote around the
    // section stays where it was.
    std::vector<std::pair<AnsiString, AnsiString>> entries;
    for (const TRestoreItem& item : drives)
        entries.emplace_back(AnsiString(1, item.Drive), item.Folder);
    TIniFile(IniFileName).Update([&](TIniText& ini) { ini.ReplaceSection("DriveList", entries); });
}

void DeleteIniIfEmpty()
{
    // A link is the user's: neither it nor what it leads to is deleted.
    if (TIniFile(IniFileName).IsBlank() && Platform::IsPlainFile(IniFileName))
        Platform::FileDelete(IniFileName);
}
