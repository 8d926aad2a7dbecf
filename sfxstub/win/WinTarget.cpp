/*
 * Puts the extractor's folder, file, thread and lock operations on top of the Windows API.
 * WinTarget turns archive paths into full names under its root and hands out WinOutFile objects,
 * which are written, then either finished or discarded. Replacements grow under a temporary name
 * and take the real one in Finish. File creation, writing and MakeDir record their error code per
 * thread, so LastError has to be asked on the thread where the call failed. WinFileSource reads
 * the archive by offset, and RunInParallel spreads one piece of work over several threads.
 */
#include "WinTarget.h"

namespace sfx {

namespace {
// Each worker's last system error, in a slot of the system's thread-local storage.
const DWORD errorSlot = TlsAlloc();

// The code is kept in the slot's pointer value itself, so no thread has memory to free. A thread
// that has recorded nothing reads 0.
void SetLastFailure(DWORD code) { TlsSetValue(errorSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(code))); }
DWORD LastFailure() { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(TlsGetValue(errorSlot))); }

std::wstring ToW(const std::string& s, UINT cp)
{
    if (s.empty())
        return {};
    // The first call measures, the second converts. The explicit length keeps a terminator out of
    // the result, and with flags 0 malformed input is replaced rather than refused. Empty text
    // returns early because the API treats a length of 0 as an error.
    const int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

class WinOutFile : public IOutFile {
public:
    WinOutFile(HANDLE h, std::wstring name, std::wstring finalName)
        : FHandle(h), FName(std::move(name)), FFinal(std::move(finalName)) {}
    ~WinOutFile() override
    {
        // A file dropped without Finish is removed, so an aborted extraction leaves no partial
        // file under this name. Finish resets the handle, which keeps a completed file from being
        // deleted here.
        if (FHandle != INVALID_HANDLE_VALUE)
            Discard();
    }
    bool Write(const void* data, size_t count) override
    {
        const char* p = static_cast<const char*>(data);
        while (count) {
            DWORD done = 0;
            // WriteFile counts in 32 bits, so larger blocks go out in pieces of at most 1 GiB; 2.5
            // GiB takes at least three calls. Treating 0 bytes written as failure keeps the loop
            // from running forever.
            const DWORD n = static_cast<DWORD>(count > (1u << 30) ? (1u << 30) : count);
            if (!WriteFile(FHandle, p, n, &done, nullptr) || done == 0) {
                SetLastFailure(GetLastError());
                return false;
            }
            p += done;
            count -= done;
        }
        return true;
    }
    bool Finish(const ZipEntry& e) override
    {
        FILETIME utc{};
        bool haveTime = false;
        if (e.UnixTime >= 0) {
            // FILETIME counts 100 ns steps from 1601, Unix time seconds from 1970. UnixTime 0
            // becomes 116444736000000000. A negative UnixTime selects the DOS stamp below, which
            // is local time and has to be converted to UTC.
            const ULONGLONG t = (static_cast<ULONGLONG>(e.UnixTime) + 11644473600ull) * 10000000ull;
            utc.dwLowDateTime = static_cast<DWORD>(t);
            utc.dwHighDateTime = static_cast<DWORD>(t >> 32);
            haveTime = true;
        } else {
            FILETIME local;
            haveTime = DosDateTimeToFileTime(e.DosDate, e.DosTime, &local) && LocalFileTimeToFileTime(&local, &utc);
        }
        if (haveTime)
            SetFileTime(FHandle, nullptr, nullptr, &utc);
        // The time is set while the handle is still open, and the handle is closed before the
        // rename because it was opened without sharing.
        bool ok = CloseHandle(FHandle) != 0;
        FHandle = INVALID_HANDLE_VALUE;
        if (ok && FFinal != FName) {
            // MoveFileExW does not replace a read-only file, so the old file's attributes are
            // cleared first. If the move still fails, the temporary file is deleted and the old
            // one stays, with its attributes cleared.
            SetFileAttributesW(FFinal.c_str(), FILE_ATTRIBUTE_NORMAL);
            ok = MoveFileExW(FName.c_str(), FFinal.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
            if (!ok) {
                SetLastFailure(GetLastError());
                DeleteFileW(FName.c_str());
            }
        } else if (!ok) {
            SetLastFailure(GetLastError());
        }
        if (ok && e.Attributes)
            SetFileAttributesW(FFinal.c_str(), e.Attributes);
        return ok;
    }
    void Discard() override
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        // Goes by name even when the handle is already closed. For a file from CreateNew that name
        // is the final one, so do not call this after a successful Finish.
        DeleteFileW(FName.c_str());
    }

private:
    HANDLE FHandle;
    std::wstring FName, FFinal;
};

HANDLE CreateOut(const std::wstring& name)
{
    // CREATE_NEW tests and creates in one step: an existing file is never opened or truncated, it
    // shows up as an error code the callers check.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        SetLastFailure(GetLastError());
    return h;
}

} // namespace

std::wstring DecimalW(unsigned long long n)
{
    wchar_t digits[24];
    wchar_t* p = digits + 24;
    // Fills the buffer from its end. The do loop runs once even for 0, giving "0", and the largest
    // 64-bit value needs 20 of the 24 places.
    do
        *--p = static_cast<wchar_t>(L'0' + n % 10);
    while (n /= 10);
    return std::wstring(p, digits + 24);
}

std::wstring Utf8ToW(const std::string& s) { return ToW(s, CP_UTF8); }
std::wstring AnsiToW(const std::string& s) { return ToW(s, CP_ACP); }

std::string WToUtf8(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string OemToUtf8(const std::string& s) { return WToUtf8(ToW(s, CP_OEMCP)); }

std::string SystemErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = text ? text : L"";
    if (text)
        LocalFree(text);
    // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
    // denied", ready to go inside a longer message. A code without a text falls back to its
    // number.
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    if (w.empty())
        w = L"system error " + DecimalW(code);
    return WToUtf8(w);
}

WinTarget::WinTarget(const std::wstring& root)
{
    FRoot = root;
    if (!FRoot.empty() && FRoot.back() != L'\\')
        FRoot += L'\\';
    // Long names: the prefix turns off the 260-character limit (the path is already full and clean).
    FRoot = longpath::LongForm(FRoot);
}

std::wstring WinTarget::Full(const std::string& path) const
{
    std::wstring w = Utf8ToW(path);
    // Windows does not translate forward slashes in names with the long-path prefix, so it has to
    // happen here.
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    return FRoot + w;
}

ITargetFolder::Made WinTarget::MakeDir(const std::string& path)
{
    const std::wstring name = Full(path);
    if (CreateDirectoryW(name.c_str(), nullptr))
        return Made::Created;
    // Recorded before GetFileAttributesW, which can overwrite the system's error code. Only a real
    // folder counts as Existed; a file or a directory link of that name gives Failed.
    SetLastFailure(GetLastError());
    const DWORD attr = GetFileAttributesW(name.c_str());
    if (LastFailure() == ERROR_ALREADY_EXISTS && attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attr & FILE_ATTRIBUTE_REPARSE_POINT))
        return Made::Existed;
    return Made::Failed;
}

bool WinTarget::FileExists(const std::string& path)
{
    return GetFileAttributesW(Full(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::unique_ptr<IOutFile> WinTarget::CreateNew(const std::string& path, bool& exists)
{
    const std::wstring name = Full(path);
    HANDLE h = CreateOut(name);
    exists = h == INVALID_HANDLE_VALUE && (LastFailure() == ERROR_FILE_EXISTS || LastFailure() == ERROR_ALREADY_EXISTS);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<WinOutFile>(h, name, name);
}

std::unique_ptr<IOutFile> WinTarget::CreateReplacing(const std::string& path)
{
    const std::wstring name = Full(path);
    for (int i = 0; i < 100; ++i) {
        // The temporary file sits beside its target, so Finish can rename it within one volume.
        // For a.txt in process 4711 the first try is a.txt.sfx4711~0. A taken name leads to the
        // next number; other errors end the search at once.
        const std::wstring temp = name + L".sfx" + DecimalW(GetCurrentProcessId()) + L"~" + DecimalW(i);
        HANDLE h = CreateOut(temp);
        if (h != INVALID_HANDLE_VALUE)
            return std::make_unique<WinOutFile>(h, temp, name);
        if (LastFailure() != ERROR_FILE_EXISTS && LastFailure() != ERROR_ALREADY_EXISTS)
            break;
    }
    return nullptr;
}

bool WinTarget::RemoveFile(const std::string& path)
{
    SetFileAttributesW(Full(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(Full(path).c_str()) != 0;
}

bool WinTarget::RemoveDir(const std::string& path) { return RemoveDirectoryW(Full(path).c_str()) != 0; }
std::string WinTarget::LastError() { return SystemErrorText(LastFailure()); }

WinFileSource::WinFileSource(const std::wstring& name)
{
    FHandle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    if (FHandle != INVALID_HANDLE_VALUE && GetFileSizeEx(FHandle, &size))
        FSize = static_cast<uint64_t>(size.QuadPart);
}

WinFileSource::~WinFileSource()
{
    if (FHandle != INVALID_HANDLE_VALUE)
        CloseHandle(FHandle);
}

bool WinFileSource::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    char* p = static_cast<char*>(buffer);
    while (count) {
        // The offset travels with each call, so reads do not depend on a shared file position.
        // Reaching the end of the file before count bytes are read returns false, with the buffer
        // partly filled.
        OVERLAPPED o{};
        o.Offset = static_cast<DWORD>(offset);
        o.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const DWORD n = static_cast<DWORD>(count > (1u << 30) ? (1u << 30) : count);
        if (!ReadFile(FHandle, p, n, &done, &o) || done == 0)
            return false;
        p += done;
        count -= done;
        offset += done;
    }
    return true;
}

namespace {
bool RemoveTreeAt(const std::wstring& folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring full = folder + L"\\" + name;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // Results are ignored inside the tree: whatever could not be deleted makes the
                // RemoveDirectoryW of the folder above it fail, and so reaches the caller.
                RemoveTreeAt(full);
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW(full.c_str()); // a link: remove the link, never what it points to
            } else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(f, &fd));
        // The search handle must be closed first, as an open one keeps the folder from
        // disappearing.
        FindClose(f);
    }
    // A folder that was not there to begin with also counts as removed.
    return RemoveDirectoryW(folder.c_str()) != 0 || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}
} // namespace

// What was extracted may lie deeper than the system's path limit: removed through the long form.
bool RemoveTree(const std::wstring& folder) { return RemoveTreeAt(longpath::LongForm(folder)); }

namespace {
DWORD WINAPI RunWork(void* work)
{
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}
} // namespace

void RunInParallel(unsigned count, const std::function<void()>& work)
{
    std::vector<HANDLE> threads;
    for (unsigned t = 1; t < count; ++t)
        if (HANDLE h = CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr))
            threads.push_back(h);
    work(); // this thread is one of them: the work gets done even when no thread can be started
    // The threads use the caller's work object by address, so all of them must end before this
    // returns. A count of 0 or 1 starts no thread.
    for (HANDLE h : threads) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

// A slim reader/writer lock is one pointer wide and starts as zero: it lives in FState itself.
PlatformLock::PlatformLock() = default;
PlatformLock::~PlatformLock() = default;
// The lock is not recursive: a thread that already holds it blocks forever on a second call.
void PlatformLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&FState)); }
void PlatformLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&FState)); }

unsigned ProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

} // namespace sfx
