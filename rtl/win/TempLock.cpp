// The locks of our temporary files' claims: a named mutex per folder identity and name.
#include "rtl/win/TempFiles.h"

namespace tempfiles {

namespace {

WideString Hex(uint64_t v)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    WideString s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return s;
}

WideString Upper(WideString s)
{
    // The system's own case mapping of file names (kernel32 only: the zip engine uses this too).
    if (!s.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(s.data()), int(s.size()),
                     reinterpret_cast<wchar_t*>(s.data()), int(s.size()));
    return s;
}

WideString LockSpace = u"Local\\Quentara.";

} // namespace

// The lock's name: the folder by its identity (any spelling of it: drive letters, short names, links)
// and the file's name, so every job that reaches the folder meets the same lock. A folder that can't
// be opened (a share's root on some servers) is named by its full path instead. Empty when the folder
// is missing.
WideString LockName(const WideString& fileName)
{
    const size_t k = LastSeparator(fileName);
    if (k == 0)
        return {};
    WideString folder = fileName.substr(0, k + 1);
    const WideString leaf = Upper(fileName.substr(k + 1));
    HANDLE h = CreateFileW(W(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION bi;
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &bi) != 0;
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (known)
        return LockSpace + u"TempFile." + Hex(bi.dwVolumeSerialNumber) + u"." +
               Hex(uint64_t(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow) + u"." + leaf;
    const DWORD attr = GetFileAttributesW(W(folder));
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    // Backslashes are not allowed in a kernel object's own name.
    WideString path = Upper(folder + leaf);
    for (auto& c : path)
        if (c == u'\\')
            c = u'/';
    return LockSpace + u"TempPath." + path;
}

HANDLE TakeLock(const WideString& fileName)
{
    const WideString name = LockName(fileName);
    if (name.empty())
        return nullptr;
    HANDLE m = CreateMutexW(nullptr, FALSE, W(name));
    if (m && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    return m;
}

} // namespace tempfiles

void SetTempLockSpace(const WideString& prefix) { tempfiles::LockSpace = prefix; }

