// Windows side of the settings: Run value, application data folder and the logon restore.
#include "kaveli/iniproc.h"

#include "kaveli/KaveliLogic.h"
#include "kaveli/subst.h"
#include "rtl/IniFiles.h"
#include "rtl/Platform.h"
#include "rtl/Registry.h"

#include <windows.h>
#include <shlobj.h>

namespace {

const AnsiString RunKey = AnsiString(RunKeyParent) + "\\Run";

} // namespace

// Both wide: the ANSI calls would give a best-fit look-alike of a name the code page lacks.
WideString OwnExeName() { return Platform::ModuleFileName(); }

WideString GetAppDataFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return {};
    WideString folder(reinterpret_cast<const char16_t*>(buffer));
    if (!folder.empty() && folder.back() != u'\\')
        folder += u'\\';
    return folder;
}

bool IsRestoreAtLogon()
{
    TRegistry reg;
    return reg.OpenKey(RunKey, true) && reg.ValueExists(RunValueName);
}

void SetRestoreAtLogon(bool value)
{
    TRegistry reg;
    if (!reg.OpenKey(RunKeyParent, true))
        return;
    if (value) {
        if (!reg.OpenKey(RunKey, true))
            throw ERegistryException(Format("Failed to set data for '%s'", {RunValueName}));
        reg.WriteString(RunValueName, MakeRunValue(AppExeName));
    } else if (reg.KeyExists(RunKey) && reg.OpenKey(RunKey, false)) {
        reg.DeleteValue(RunValueName);
    }
}

// Wide and in the long form: a folder past the path limit is found as well as any other.
bool DirectoryExists(const AnsiString& path)
{
    const WideString wide = LongPathForm(AnsiToWide(path));
    DWORD attr = GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDriveFree(char drive)
{
    char root[4] = {drive, ':', '\\', '\0'};
    UINT type = GetDriveTypeA(root);
    if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR)
        return false;
    // A mapping to a folder that is gone reports no root, but the letter is still taken.
    char device[3] = {drive, ':', '\0'};
    char buffer[MAX_PATH];
    return QueryDosDeviceA(device, buffer, MAX_PATH) == 0 && GetLastError() != ERROR_INSUFFICIENT_BUFFER;
}

void RestoreDrives()
{
    TIniFile ini(IniFileName);
    for (const TRestoreItem& item : PlanRestore(ini, DirectoryExists, IsDriveFree))
        SubstCreate(item.Drive, item.Folder);
}
