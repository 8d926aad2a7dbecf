// Windows side of the engine's platform layer: wide calls, UTF-8 at the edges.
#include "engine/EnginePlatform.h"

#include "rtl/TempName.h"

#include <windows.h>

namespace dzeng {

namespace {
std::wstring W(const std::string& s)
{
    // The conversion call rejects a zero length, so empty input is answered here.
    if (s.empty())
        return {};
    // Passing the length explicitly keeps the terminator out of the count, so w ends up holding
    // exactly the text.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}
// With len left at -1 the text must be null-terminated; otherwise len counts the wide characters
// to convert.
std::string U(const wchar_t* w, int len = -1)
{
    if (!w || !*w || len == 0)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
    // A length of -1 makes the API count and write the terminator too, so "ab" comes back as 3
    // bytes and the last is dropped.
    if (len < 0 && !s.empty())
        s.pop_back();
    return s;
}
std::string FromCodePage(const char* text, UINT cp)
{
    if (!text || !*text)
        return {};
    int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(cp, 0, text, -1, w.data(), n);
    // w still carries the converted terminator; going through c_str() lets U stop there and leave
    // it out.
    return U(w.c_str());
}
// Packs local time with the DOS date in the high word and the time in the low word. Times DOS
// cannot express become month 1, day 1 of year 0, that is 33 << 16, or midnight on 1 January 1980.
uint32_t ToDos(const FILETIME& ft)
{
    FILETIME local;
    WORD d = 0, t = 0;
    if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToDosDateTime(&local, &d, &t))
        return (1 << 5 | 1) << 16;
    return uint32_t(d) << 16 | t;
}
void Fill(const WIN32_FIND_DATAW& fd, FileInfo& info)
{
    info.Name = U(fd.cFileName);
    info.IsDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // System files count as hidden too.
    info.Hidden = (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    info.Size = info.IsDir ? 0 : (uint64_t(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow);
    info.DosTime = ToDos(fd.ftLastWriteTime);
    // Keeps the read-only, hidden, system, directory and archive bits (1 + 2 + 4 + 0x10 + 0x20 =
    // 0x37) and drops newer Windows flags.
    info.Attributes = fd.dwFileAttributes & 0x37;
}
HANDLE H(void* h) { return static_cast<HANDLE>(h); }
} // namespace

bool IsDelim(char c) { return c == '\\' || c == '/'; }
std::string AnsiToUtf8(const char* ansi) { return FromCodePage(ansi, CP_ACP); }
std::string OemToUtf8(const char* oem) { return FromCodePage(oem, CP_OEMCP); }

// Lossy: characters the ANSI code page lacks are replaced, so the result may not convert back to
// the same name.
std::string Utf8ToAnsi(const std::string& utf8)
{
    std::wstring w = W(utf8);
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string CurrentDir()
{
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buf);
    // When the buffer is too small the call returns the size it needs, so n must be checked
    // against the capacity as well as zero.
    return n > 0 && n < MAX_PATH * 4 ? U(buf) : std::string(".");
}

std::string FullPath(const std::string& path)
{
    std::wstring w = W(path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring out(n, L'\0');
    // The sizing call counts the terminator and this one does not: for "C:\a" n goes from 5 to 4,
    // and the resize trims the spare character.
    n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
    out.resize(n);
    return U(out.c_str());
}

// Expands short 8.3 components by looking them up on disk, so a path that does not exist is
// returned unchanged.
std::string LongPathName(const std::string& path)
{
    std::wstring w = W(path);
    DWORD n = GetLongPathNameW(w.c_str(), nullptr, 0);
    if (n == 0)
        return path;
    std::wstring out(n, L'\0');
    n = GetLongPathNameW(w.c_str(), out.data(), n);
    // A name that grew between the two calls makes n the new required size, so the original path
    // is returned instead of a cut one.
    if (n == 0 || n >= out.size())
        return path;
    out.resize(n);
    return U(out.c_str());
}

bool GetInfo(const std::string& path, FileInfo& info)
{
    WIN32_FILE_ATTRIBUTE_DATA ad;
    if (!GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &ad))
        return false;
    // Copying into the find-data layout lets Fill apply the same rules here as in ListDir.
    WIN32_FIND_DATAW fd{};
    fd.dwFileAttributes = ad.dwFileAttributes;
    fd.ftLastWriteTime = ad.ftLastWriteTime;
    fd.nFileSizeHigh = ad.nFileSizeHigh;
    fd.nFileSizeLow = ad.nFileSizeLow;
    Fill(fd, info);
    size_t k = path.find_last_of("\\/");
    // Fill left the name empty because cFileName was never set. A path ending in a delimiter also
    // yields an empty name.
    info.Name = k == std::string::npos ? path : path.substr(k + 1);
    return true;
}

// Appends to out without clearing it. An empty dir lists the current directory, since the pattern
// is then just "*".
bool ListDir(const std::string& dir, std::vector<FileInfo>& out)
{
    std::string pattern = dir;
    if (!pattern.empty() && !IsDelim(pattern.back()))
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(pattern).c_str(), &fd);
    // An empty drive root has not even "." to match, so "file not found" means an empty listing,
    // not an error.
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT && fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue; // junctions could loop
        FileInfo fi;
        Fill(fd, fi);
        out.push_back(fi);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
}

namespace {
// Valid is set only once the query succeeds; volume and index together identify the file whatever
// path led to it.
FileId IdOf(HANDLE h)
{
    FileId id;
    BY_HANDLE_FILE_INFORMATION bi;
    if (GetFileInformationByHandle(h, &bi)) {
        id.Volume = bi.dwVolumeSerialNumber;
        id.Index = uint64_t(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow;
        id.Valid = true;
    }
    return id;
}
} // namespace

FileId GetFileId(const std::string& path)
{
    // Access 0 is enough to query identity and avoids conflicts with other openers; backup
    // semantics are required for opening directories.
    HANDLE h = CreateFileW(W(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    const FileId id = IdOf(h);
    CloseHandle(h);
    return id;
}

// Compares text only, ignoring case without regard to locale: "C:\A" equals "c:\a", but relative
// or short forms are not resolved.
bool SamePathName(const std::string& a, const std::string& b)
{
    std::wstring wa = W(a), wb = W(b);
    return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

bool DeleteFileAt(const std::string& path) { return DeleteFileW(W(path).c_str()) != 0; }

std::string LastErrorText()
{
    // Must be read first, as the later calls here can overwrite the thread's last error.
    DWORD code = GetLastError();
    wchar_t* buf = nullptr;
    // With the allocate flag the system stores a buffer pointer through this argument, hence the
    // cast and the LocalFree below. Ignoring inserts keeps placeholders such as %1 from needing
    // arguments.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string s = buf ? U(buf) : std::string();
    if (buf)
        LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

File::~File() { Close(); }
bool File::OpenRead(const std::string& path)
{
    Close();
    // Others may keep writing, but without delete sharing the file cannot be renamed or deleted
    // while open.
    h_ = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return IsOpen();
}
bool File::OpenArchive(const std::string& path, bool& ourClaim)
{
    // Shared with our own claim's hold alone: anyone else who holds it with delete access may rename
    // it and put another file in its place while we read.
    ourClaim = Adopt(FileOpenBesideClaim(Utf8ToWide(path), Platform::fmOpenRead | Platform::fmShareDenyNone)) &&
               HeldClaimFile(reinterpret_cast<intptr_t>(h_));
    return IsOpen();
}
bool File::CreateNew(const std::string& path)
{
    Close();
    // CREATE_NEW fails if the file exists, so nothing is overwritten, and share mode 0 keeps other
    // openers out until Close.
    h_ = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
    return IsOpen();
}
bool File::Rewrite(const std::string& path)
{
    Close();
    // The file must already exist, and its contents are gone as soon as this succeeds.
    h_ = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}
bool File::OpenUpdate(const std::string& path)
{
    Close();
    h_ = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}
// Sets the end of file directly, without moving the file pointer; a size beyond the current end
// extends the file.
bool File::Truncate(uint64_t size)
{
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = LONGLONG(size);
    return SetFileInformationByHandle(H(h_), FileEndOfFileInfo, &info, sizeof info) != 0;
}
// Takes ownership: Close and the destructor will close the handle. An invalid handle leaves the
// object closed and returns false.
bool File::Adopt(intptr_t handle)
{
    Close();
    h_ = reinterpret_cast<void*>(handle);
    return IsOpen();
}
bool File::SetDosTime(uint32_t dos)
{
    FILETIME local, utc;
    return DosDateTimeToFileTime(WORD(dos >> 16), WORD(dos), &local) && LocalFileTimeToFileTime(&local, &utc) &&
           SetFileTime(H(h_), nullptr, nullptr, &utc);
}
FileId File::Id() const { return IsOpen() ? IdOf(H(h_)) : FileId{}; }
void File::Close()
{
    if (IsOpen())
        CloseHandle(H(h_));
    // Resetting the handle makes repeated calls harmless, which the open methods and destructor
    // rely on.
    h_ = INVALID_HANDLE_VALUE;
}
bool File::IsOpen() const { return H(h_) != INVALID_HANDLE_VALUE; }
namespace {

// Positional transfer of all n bytes in pieces the system takes at once; op(piece, want, done, at).
template <class Op>
bool TransferAll(Op op, uint64_t pos, char* p, size_t n)
{
    while (n > 0) {
        // The OVERLAPPED carries the 64-bit offset split into two halves, so each piece names its
        // own position instead of relying on the file pointer.
        OVERLAPPED ov{};
        ov.Offset = DWORD(pos);
        ov.OffsetHigh = DWORD(pos >> 32);
        // Counts are 32-bit, so large transfers are split: 0x18000000 bytes go as 0x10000000 and
        // then 0x08000000.
        DWORD want = n > 0x10000000 ? 0x10000000 : DWORD(n), done = 0;
        // Zero progress must end the loop or it would spin. A read running past the end therefore
        // returns false, though earlier bytes are already in the buffer.
        if (!op(p, want, &done, &ov) || done == 0)
            return false;
        p += done;
        pos += done;
        n -= done;
    }
    return true;
}

} // namespace

bool File::ReadAt(uint64_t pos, void* buf, size_t n)
{
    auto read = [this](char* p, DWORD want, DWORD* done, OVERLAPPED* ov) { return ReadFile(H(h_), p, want, done, ov); };
    return TransferAll(read, pos, static_cast<char*>(buf), n);
}
bool File::WriteAt(uint64_t pos, const void* buf, size_t n)
{
    auto write = [this](char* p, DWORD want, DWORD* done, OVERLAPPED* ov) {
        return WriteFile(H(h_), p, want, done, ov);
    };
    // The const is cast away only to fit the shared signature; WriteFile just reads the buffer.
    return TransferAll(write, pos, const_cast<char*>(static_cast<const char*>(buf)), n);
}
int64_t File::Size()
{
    LARGE_INTEGER li;
    return GetFileSizeEx(H(h_), &li) ? li.QuadPart : -1;
}
void File::Sync() { FlushFileBuffers(H(h_)); }

// The methods below reinterpret srw_ and cv_ as these native types, which must therefore be
// exactly pointer-sized.
static_assert(sizeof(void*) == sizeof(SRWLOCK) && sizeof(void*) == sizeof(CONDITION_VARIABLE));

// Not recursive: a thread that locks again while holding it deadlocks.
void Lock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)); }
void Lock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)); }

// The caller must hold the lock; it is released while sleeping and held again on return, even
// after a timeout, which gives false. Wakeups can be spurious, so recheck the condition after
// true.
bool Signal::WaitFor(Lock& lock, std::chrono::milliseconds within)
{
    return SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&cv_), reinterpret_cast<PSRWLOCK>(&lock.srw_),
                                     DWORD(within.count()), 0) != 0;
}

void Signal::Wait(Lock& lock)
{
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&cv_), reinterpret_cast<PSRWLOCK>(&lock.srw_),
                              INFINITE, 0);
}

// Every waiter wakes but must retake the lock in turn, so they leave their waits one at a time.
void Signal::WakeAll() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv_)); }

} // namespace dzeng
