// Windows side of our temporary files' claims: a named mutex per folder identity and name.
#include "rtl/TempName.h"

#include <windows.h>

#include <algorithm>

namespace {

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

size_t LastSeparator(const WideString& path)
{
    const size_t k = path.find_last_of(u"\\/");
    return k == WideString::npos ? 0 : k;
}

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
        return u"Local\\Quentara.TempFile." + Hex(bi.dwVolumeSerialNumber) + u"." +
               Hex(uint64_t(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow) + u"." + leaf;
    const DWORD attr = GetFileAttributesW(W(folder));
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    // Backslashes are not allowed in a kernel object's own name.
    WideString path = Upper(folder + leaf);
    for (auto& c : path)
        if (c == u'\\')
            c = u'/';
    return u"Local\\Quentara.TempPath." + path;
}

// The lock, when nobody holds it yet; 0 otherwise.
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

bool IsLeafTemp(const WideString& fileName)
{
    const size_t k = LastSeparator(fileName);
    return k != 0 && IsTempFileName(std::u16string_view(fileName).substr(k + 1));
}

} // namespace

bool TTempClaim::Claim(const WideString& beside)
{
    Release();
    const size_t k = LastSeparator(beside);
    if (k == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const size_t limit = std::max<size_t>(beside.size(), MAX_PATH - 1);
    const WideString folder = beside.substr(0, k + 1);
    DWORD error = ERROR_FILE_EXISTS;
    for (uint32_t n = 1; n < 100000; ++n) {
        const WideString name = folder + TempFileName(n);
        if (name.size() > limit) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        HANDLE lock = TakeLock(name);
        if (!lock) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue; // another job's
            error = GetLastError();
            break;
        }
        HANDLE h =
            CreateFileW(W(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            FName = name;
            FLock = reinterpret_cast<intptr_t>(lock);
            return true;
        }
        error = GetLastError();
        CloseHandle(lock);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
            break;
        error = ERROR_FILE_EXISTS;
    }
    SetLastError(error);
    return false;
}

bool TTempClaim::DeleteAndRelease()
{
    if (!FLock)
        return false;
    const bool gone = DeleteFileW(W(FName)) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
    Release();
    return gone;
}

void TTempClaim::Release()
{
    if (FLock)
        CloseHandle(reinterpret_cast<HANDLE>(FLock));
    FLock = 0;
}

bool TempFileInUse(const WideString& fileName)
{
    if (!IsLeafTemp(fileName))
        return false;
    const WideString name = LockName(fileName);
    if (name.empty())
        return false;
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, W(name));
    if (!m)
        return false;
    CloseHandle(m);
    return true;
}

bool RemoveLeftTempFile(const WideString& fileName, const std::function<bool(const WideString&)>& oursBeyondDoubt)
{
    if (!IsLeafTemp(fileName))
        return false;
    HANDLE lock = TakeLock(fileName);
    if (!lock)
        return false;
    const DWORD attr = GetFileAttributesW(W(fileName));
    bool gone = false;
    if (attr != INVALID_FILE_ATTRIBUTES && !(attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        oursBeyondDoubt(fileName))
        gone = DeleteFileW(W(fileName)) != 0;
    CloseHandle(lock);
    return gone;
}
