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

namespace {

// The settings file is a file of its own in its folder, not a link to one elsewhere: the file the
// name reaches lies, under that name, in the folder the name's folder reaches. Both are asked of
// the system, so short names and case don't stand in the way.
bool IsPlainFile(const WideString& name)
{
    auto trimmed = [](WideString path) {
        while (!path.empty() && (path.back() == u'\\' || path.back() == u'/'))
            path.pop_back();
        return path;
    };
    auto leafAt = [](const WideString& path) {
        const size_t slash = path.find_last_of(u"\\/");
        return slash == WideString::npos ? 0 : slash + 1;
    };
    auto upper = [](WideString text) {
        for (char16_t& c : text)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        return text;
    };
    const size_t leaf = leafAt(name);
    WideString file, folder;
    if (leaf == 0 || !Platform::FinalFileName(name, file) || !Platform::FinalFileName(name.substr(0, leaf), folder))
        return false;
    const size_t fileLeaf = leafAt(file);
    return fileLeaf > 0 && trimmed(file.substr(0, fileLeaf)) == trimmed(folder) &&
           upper(file.substr(fileLeaf)) == upper(name.substr(leaf));
}

} // namespace

void DeleteIniIfEmpty()
{
    // A link is the user's: neither it nor what it leads to is deleted.
    if (TIniFile(IniFileName).IsBlank() && IsPlainFile(IniFileName))
        Platform::FileDelete(IniFileName);
}
