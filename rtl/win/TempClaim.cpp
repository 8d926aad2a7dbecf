// Windows side of our temporary files' claims: a named mutex per folder identity and name.
#include "rtl/TempName.h"

#include "rtl/win/FileCalls.h"

#include <windows.h>

#include <algorithm>
#include <vector>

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

WideString LockSpace = u"Local\\Quentara.";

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

// Something is there under the name, though it can't be created: a file, a folder, a link, or a file
// whose deletion is pending (which the system lists but won't open).
bool SomethingThere(const WideString& name)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(name), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

bool SetDeletePending(HANDLE h, bool pending)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = pending;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// A holder may read it and others may read and write it alongside (the zip component and the engine
// open it by name), but while the hold lasts nobody can delete, rename or replace it.
HANDLE OpenHold(const WideString& name, DWORD disposition)
{
    return CreateFileW(W(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TTempContent JudgeOpenFile(HANDLE h)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return TTempContent::Foreign;
    return JudgeTempContent(uint64_t(size.QuadPart), [h](uint64_t pos, uint8_t* buf, size_t n) {
        OVERLAPPED at{};
        at.Offset = DWORD(pos);
        at.OffsetHigh = DWORD(pos >> 32);
        DWORD got = 0;
        return ReadFile(h, buf, DWORD(n), &got, &at) && got == n;
    });
}

} // namespace

bool TTempClaim::Claim(const WideString& beside, TTempUse use)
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
        HANDLE h = use == TTempUse::Shared ? OpenHold(name, CREATE_NEW)
                                           : CreateFileW(W(name), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // Where the file system keeps no pending deletion, the file is still held while the job lives.
            if (use == TTempUse::Private)
                SetDeletePending(h, true);
            FName = name;
            FLock = reinterpret_cast<intptr_t>(lock);
            FFile = reinterpret_cast<intptr_t>(h);
            FUse = use;
            return true;
        }
        error = GetLastError();
        CloseHandle(lock);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && !SomethingThere(name))
            break;
        error = ERROR_FILE_EXISTS;
    }
    SetLastError(error);
    return false;
}

TTempContent TTempClaim::Content() const
{
    return FFile != -1 ? JudgeOpenFile(reinterpret_cast<HANDLE>(FFile)) : TempFileContent(FName);
}

Platform::THandle TTempClaim::NewHandle() const
{
    HANDLE copy = nullptr;
    if (FFile == -1 || !DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(FFile), GetCurrentProcess(),
                                        &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return Platform::InvalidHandle;
    return reinterpret_cast<Platform::THandle>(copy);
}

void TTempClaim::LetGo()
{
    if (FFile != -1 && FUse == TTempUse::Shared) {
        CloseHandle(reinterpret_cast<HANDLE>(FFile));
        FFile = -1;
    }
}

bool TTempClaim::HoldAgain()
{
    if (!FLock || FUse != TTempUse::Shared)
        return false;
    if (FFile != -1)
        return true;
    HANDLE h = OpenHold(FName, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FFile = reinterpret_cast<intptr_t>(h);
    return true;
}

bool TTempClaim::MoveOver(const WideString& target)
{
    if (!FLock)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(FFile);
    if (FFile != -1 && FUse == TTempUse::Private) {
        if (!Platform::FlushFile(h) || !SetDeletePending(h, false))
            return false;
    }
    if (FFile != -1)
        CloseHandle(h);
    FFile = -1;
    if (FUse == TTempUse::Shared) {
        HANDLE w = CreateFileW(W(FName), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool flushed = w != INVALID_HANDLE_VALUE && Platform::FlushFile(w);
        const DWORD error = GetLastError();
        if (w != INVALID_HANDLE_VALUE)
            CloseHandle(w);
        if (!flushed) {
            SetLastError(error);
            return false;
        }
    }
    const Platform::TReplaced replaced = Platform::FileReplaceKeeping(FName, target);
    if (replaced == Platform::TReplaced::OldGone) {
        // The old file is gone: the new one, whole under our name, is the only copy and stays.
        const DWORD error = GetLastError();
        Release();
        SetLastError(error);
        return false;
    }
    if (replaced != Platform::TReplaced::Done)
        return false;
    Release();
    return true;
}

bool TTempClaim::DeleteAndRelease()
{
    if (!FLock)
        return false;
    bool gone = false;
    if (FFile != -1 && FUse == TTempUse::Private) {
        gone = SetDeletePending(reinterpret_cast<HANDLE>(FFile), true);
    } else {
        LetGo();
        gone = DeleteFileW(W(FName)) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    Release();
    return gone;
}

void TTempClaim::Release()
{
    if (FFile != -1)
        CloseHandle(reinterpret_cast<HANDLE>(FFile));
    FFile = -1;
    if (FLock)
        CloseHandle(reinterpret_cast<HANDLE>(FLock));
    FLock = 0;
}

void SetTempLockSpace(const WideString& prefix) { LockSpace = prefix; }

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

bool LeftOutOfArchives(const WideString& fileName)
{
    if (!IsLeafTemp(fileName))
        return false;
    HANDLE h = CreateFileW(W(fileName), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Held by a job that lets nobody read it, or pending deletion.
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    }
    const TTempContent content = JudgeOpenFile(h);
    CloseHandle(h);
    return content != TTempContent::Foreign;
}

TTempContent TempFileContent(const WideString& fileName)
{
    HANDLE h =
        CreateFileW(W(fileName), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return TTempContent::Foreign;
    const TTempContent content = JudgeOpenFile(h);
    CloseHandle(h);
    return content;
}

bool RemoveLeftTempFile(const WideString& fileName)
{
    if (!IsLeafTemp(fileName))
        return false;
    HANDLE lock = TakeLock(fileName);
    if (!lock)
        return false;
    // Opened for deletion and shared with nobody: a file that any job holds, here or anywhere, is
    // refused, and what is judged below is what is deleted.
    HANDLE h = CreateFileW(W(fileName), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    bool gone = false;
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION bi;
        if (GetFileInformationByHandle(h, &bi) &&
            !(bi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            bi.nNumberOfLinks == 1 && Platform::IsNamedFile(h, fileName) &&
            JudgeOpenFile(h) == TTempContent::Unfinished)
            gone = SetDeletePending(h, true);
        CloseHandle(h);
    }
    CloseHandle(lock);
    return gone;
}

void RemoveLeftTempFiles(const WideString& beside)
{
    const size_t k = LastSeparator(beside);
    if (k == 0)
        return;
    const WideString folder = beside.substr(0, k + 1);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(folder + u"~*"), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<WideString> names;
    do {
        const WideString leaf(reinterpret_cast<const char16_t*>(fd.cFileName));
        if (IsTempFileName(leaf) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(folder + leaf);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    for (const WideString& name : names)
        RemoveLeftTempFile(name);
}
