// Drive substitution through the DOS device name calls.
#include "kaveli/subst.h"

#include "rtl/LongPath.h"
#include "rtl/Platform.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// The device's first target exactly as the system holds it ("\??\C:\Work"), or empty. Read wide:
// the ANSI call would hand back a best-fit look-alike of a name the code page lacks. The buffer
// grows until the whole target fits, however long a folder the system took.
WideString RawTarget(char drive)
{
    const wchar_t device[3] = {wchar_t(drive), L':', L'\0'};
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        buffer[0] = L'\0';
        const DWORD n = QueryDosDeviceW(device, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n != 0) {
            // A list of targets, each ended by a NUL; the first counts.
            const size_t length = std::find(buffer.begin(), buffer.begin() + n, L'\0') - buffer.begin();
            return WideString(reinterpret_cast<const char16_t*>(buffer.data()), length);
        }
        // A device name's target is at most 32767 characters.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

const wchar_t* W(const WideString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

} // namespace

WideString LongPathForm(const WideString& path)
{
    // Short ones as they are: a folder's limit is 12 characters below the path limit (room for an 8.3 name).
    if (path.size() < MAX_PATH - 12)
        return path;
    return longpath::LongFormOf(path, Platform::ExpandFileName);
}

bool SubstCreate(char drive, const AnsiString& path)
{
    if (path.empty())
        return false;
    const wchar_t device[3] = {wchar_t(drive), L':', L'\0'};
    const WideString wide = AnsiToWide(path);
    if (wide.size() < MAX_PATH)
        return DefineDosDeviceW(0, device, W(wide)) != 0;
    // The system turns a DOS path into its device form only within the path limit; past it the
    // target goes in the form the system stores anyway ("\??\C:\..."), which reads back the same.
    return DefineDosDeviceW(DDD_RAW_TARGET_PATH, device, W(longpath::ObjectForm(LongPathForm(wide)))) != 0;
}

bool SubstDelete(char drive)
{
    WideString raw = RawTarget(drive);
    if (SubstTargetToFolder(raw).empty())
        return false; // not a mapping of a folder: never remove a drive we didn't make
    const wchar_t device[3] = {wchar_t(drive), L':', L'\0'};
    // The raw target, matched exactly, removes this definition and no other.
    return DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE, device,
                            reinterpret_cast<const wchar_t*>(raw.c_str())) != 0;
}

WideString SubstQueryWide(char drive) { return SubstTargetToFolder(RawTarget(drive)); }

AnsiString SubstQuery(char drive) { return WideToAnsiExact(SubstQueryWide(drive)).value_or(AnsiString()); }

AnsiString ShortPathOf(const AnsiString& path)
{
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return AnsiString(buffer, n);
}
