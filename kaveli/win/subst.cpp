// Drive substitution through the DOS device name calls.
#include "kaveli/subst.h"

#include <windows.h>

namespace {

// The device's first target exactly as the system holds it ("\??\C:\Work"), or empty.
AnsiString RawTarget(char drive)
{
    char device[3] = {drive, ':', '\0'};
    char buffer[256];
    buffer[0] = '\0';
    if (QueryDosDeviceA(device, buffer, sizeof buffer) == 0)
        return {};
    buffer[sizeof buffer - 1] = '\0';
    return AnsiString(buffer);
}

} // namespace

bool SubstCreate(char drive, const AnsiString& path)
{
    if (path.empty())
        return false;
    char device[3] = {drive, ':', '\0'};
    return DefineDosDeviceA(0, device, path.c_str()) != 0;
}

bool SubstDelete(char drive)
{
    AnsiString raw = RawTarget(drive);
    if (SubstTargetToFolder(raw).empty())
        return false; // not a mapping of a folder: never remove a drive we didn't make
    char device[3] = {drive, ':', '\0'};
    // The raw target, matched exactly, removes this definition and no other.
    return DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE, device,
                            raw.c_str()) != 0;
}

AnsiString SubstQuery(char drive) { return SubstTargetToFolder(RawTarget(drive)); }

AnsiString ShortPathOf(const AnsiString& path)
{
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return AnsiString(buffer, n);
}
