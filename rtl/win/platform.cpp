// Windows side of the platform services.
#include "rtl/Platform.h"

#include "rtl/win/FileCalls.h"
#include "rtl/win/WineFiles.h"

#include <windows.h>

#include <vector>

namespace {

// Wraps Win32 file, path, error and text calls as the portable Platform functions. Strings go to
// the system through W and come back through FromW, which reinterpret the characters in place
// because wchar_t on Windows has the same 16 bits as char16_t. File modes become access and share
// flags in Access and Share, and handles cross over through Handle and H. A failed file call
// leaves its reason in the thread's last error, so GetLastError has to be read before another
// system call replaces it; SysErrorMessage then turns the code into text.
const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The length is given, so the buffer needs no terminator and a zero length yields an empty string.
WideString FromW(const wchar_t* s, size_t n) { return WideString(reinterpret_cast<const char16_t*>(s), n); }

// Only the two lowest bits choose the access; a value that is neither write nor read-write opens
// for reading.
DWORD Access(uint16_t mode)
{
    switch (mode & 3) {
    case Platform::fmOpenWrite: return GENERIC_WRITE;
    case Platform::fmOpenReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
    }
}

// Bits 4 to 6 hold the share mode. A value not listed shares nothing, the same as exclusive.
DWORD ShareOf(uint16_t mode)
{
    switch (mode & 0x70) {
    case Platform::fmShareExclusive: return 0;
    case Platform::fmShareDenyWrite: return FILE_SHARE_READ;
    case Platform::fmShareDenyRead: return FILE_SHARE_WRITE;
    case Platform::fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
    }
}

// The delete flag is tested apart from the switch, so it can join any share mode, even an
// exclusive one.
DWORD Share(uint16_t mode) { return ShareOf(mode) | (mode & Platform::fmShareDelete ? FILE_SHARE_DELETE : 0); }

Platform::THandle Handle(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE ? Platform::InvalidHandle : reinterpret_cast<Platform::THandle>(h);
}

HANDLE H(Platform::THandle h) { return reinterpret_cast<HANDLE>(h); }

// Two passes: the first call only measures, the second fills a string of exactly that size. Empty
// text returns early because the system call rejects a length of zero. With the length passed
// explicitly no terminator is counted: two bytes forming one character in a double-byte code page
// give n = 1.
WideString Convert(UINT codePage, std::string_view text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return FromW(out.data(), out.size());
}

// Characters the code page lacks are replaced without notice, since no used-default flag is
// passed. WideToAnsiExact is the way to learn of such a loss.
AnsiString Convert(UINT codePage, std::u16string_view text)
{
    if (text.empty())
        return {};
    auto* w = reinterpret_cast<const wchar_t*>(text.data());
    int n = WideCharToMultiByte(codePage, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    AnsiString out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, w, static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

namespace Platform {

THandle FileOpen(const AnsiString& name, uint16_t mode)
{
    return Handle(CreateFileA(name.c_str(), Access(mode), Share(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

THandle FileOpen(const WideString& name, uint16_t mode)
{
    return Handle(CreateFileW(W(name), Access(mode), Share(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// CREATE_ALWAYS empties a file that already has this name; FileOpen, by contrast, fails when the
// file is missing.
THandle FileCreate(const AnsiString& name, uint16_t shareMode)
{
    return Handle(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, Share(shareMode), nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

THandle FileCreate(const WideString& name, uint16_t shareMode)
{
    return Handle(CreateFileW(W(name), GENERIC_READ | GENERIC_WRITE, Share(shareMode), nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The arguments change places here: CreateNewLike takes the file to be replaced first and the new
// name second.
THandle FileCreateNew(const WideString& name, const WideString& replacing)
{
    return Handle(CreateNewLike(replacing, name, GENERIC_READ | GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL));
}

// A negative count is refused before the cast, where -1 would become 4294967295 bytes. At the end
// of a file the result is 0, not -1, so callers can tell the end from a failure.
int32_t FileRead(THandle handle, void* buffer, int32_t count)
{
    DWORD got = 0;
    if (count < 0 || !ReadFile(H(handle), buffer, static_cast<DWORD>(count), &got, nullptr))
        return -1;
    return static_cast<int32_t>(got);
}

int32_t FileWrite(THandle handle, const void* buffer, int32_t count)
{
    DWORD put = 0;
    if (count < 0 || !WriteFile(H(handle), buffer, static_cast<DWORD>(count), &put, nullptr))
        return -1;
    return static_cast<int32_t>(put);
}

// Origin 0 counts from the start, 1 from the current position, and any other value from the end.
// The result is the new position from the start of the file, or -1.
int64_t FileSeek(THandle handle, int64_t offset, int origin)
{
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(H(handle), distance, &result, method))
        return -1;
    return result.QuadPart;
}

// The file ends at the current position afterwards, so FileSeek has to come first.
bool FileTruncate(THandle handle) { return SetEndOfFile(H(handle)) != 0; }
bool FileFlush(THandle handle) { return FlushFile(H(handle)); }
void FileClose(THandle handle) { CloseHandle(H(handle)); }

// On failure INVALID_FILE_ATTRIBUTES (0xFFFFFFFF) turns into -1 through the cast.
int32_t FileGetAttr(const AnsiString& name) { return static_cast<int32_t>(GetFileAttributesA(name.c_str())); }
int32_t FileGetAttr(const WideString& name) { return static_cast<int32_t>(GetFileAttributesW(W(name))); }
bool CreateDir(const AnsiString& name) { return CreateDirectoryA(name.c_str(), nullptr) != 0; }
bool CreateDir(const WideString& name) { return CreateDirectoryW(W(name), nullptr) != 0; }
bool RemoveDir(const AnsiString& name) { return RemoveDirectoryA(name.c_str()) != 0; }
bool RemoveDir(const WideString& name) { return RemoveDirectoryW(W(name)) != 0; }
bool FileDelete(const AnsiString& name) { return DeleteFileA(name.c_str()) != 0; }
bool FileDelete(const WideString& name) { return DeleteFileW(W(name)) != 0; }
// Fails when the target name is taken; FileReplace is the variant that overwrites.
bool RenameFile(const AnsiString& from, const AnsiString& to) { return MoveFileA(from.c_str(), to.c_str()) != 0; }
bool RenameFile(const WideString& from, const WideString& to) { return MoveFileW(W(from), W(to)) != 0; }
// Write-through makes the call return only once the move is on disk. Copying is not allowed by the
// flags, so a file can't be moved to another volume this way.
bool FileReplace(const AnsiString& from, const AnsiString& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileReplace(const WideString& from, const WideString& to)
{
    return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

// The name itself is no link: no reparse point, and opening it without following one reaches the
// same file as opening it does. Wine shows a POSIX link as the file it leads to either way: Linux
// is asked there.
bool IsNoLink(const WideString& name, HANDLE followed)
{
    // An answer of -1 (can't be asked) counts as a link too: only a certain 0 lets the name go on
    // to the checks below.
    if (Platform::UnderWine() && Platform::WineLinkAnswer(name) != 0)
        return false;
    const DWORD attr = GetFileAttributesW(W(name));
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Backup semantics are needed to open folders, and the reparse flag opens a link itself
    // instead of its target.
    HANDLE own = CreateFileW(W(name), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (own == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // Volume serial number and file index together identify a file. Both handles are still open
    // here, so neither index can pass to another file during the comparison.
    const bool same = GetFileInformationByHandle(own, &a) && GetFileInformationByHandle(followed, &b) &&
                      !(a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                      a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(own);
    return same;
}

// Asks for attributes only and shares everything, so a file in use elsewhere can still be opened.
// Links are followed, as the reparse flag is absent.
HANDLE OpenToAsk(const WideString& name)
{
    return CreateFileW(W(name), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

bool FinalFileName(const WideString& name, WideString& final)
{
    HANDLE h = OpenToAsk(name);
    if (h == INVALID_HANDLE_VALUE) {
        // Kept now, because the attribute query below may overwrite the last error.
        const DWORD why = ::GetLastError();
        // This query does not follow a link. A link whose target is gone therefore still has
        // attributes, and is not mistaken for a free name.
        const DWORD attr = GetFileAttributesW(W(name));
        if (attr == INVALID_FILE_ATTRIBUTES && (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND)) {
            final = name; // nothing there yet
            return true;
        }
        ::SetLastError(why);
        return false; // a link that leads nowhere, or a file we can't reach
    }
    // Asked always: Wine shows a POSIX link as a plain file, not as a reparse point.
    const WideString full = FinalPathOf(h);
    // Saved before IsNoLink and CloseHandle can change it; the caller gets the reason FinalPathOf
    // failed.
    const DWORD why = ::GetLastError();
    // Where the system can't say (a volume without a DOS name), a file that is no link is where
    // its name says.
    const bool own = full.empty() && IsNoLink(name, h);
    CloseHandle(h);
    if (full.empty() && !own) {
        ::SetLastError(why);
        return false;
    }
    final = own ? name : UsualPathForm(full);
    return true;
}

// A name that can't be opened, a missing file included, is not plain. The name is made absolute
// before it is compared with what the handle refers to.
bool IsPlainFile(const WideString& name)
{
    HANDLE h = OpenToAsk(name);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool plain = IsNamedFile(h, ExpandFileName(name));
    CloseHandle(h);
    return plain;
}

// The leading :: picks the Windows function; without it this one would call itself.
uint32_t GetLastError() { return ::GetLastError(); }
// Windows reports a taken name with either code, depending on the call. Ask only after a failure:
// a successful CREATE_ALWAYS over an existing file also sets ERROR_ALREADY_EXISTS.
bool IsExistsError(uint32_t code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }
void SetLastError(uint32_t code) { ::SetLastError(code); }

AnsiString SysErrorMessage(uint32_t code)
{
    char buffer[1024];
    // Inserts such as %1 stay in the text as they are, since there are no arguments to fill them.
    // An unknown code gives n = 0 and so an empty string.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, buffer, sizeof buffer, nullptr);
    return AnsiString(buffer, n);
}

TOSVersion GetOSVersion()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&info);
#pragma GCC diagnostic pop
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

uint32_t GetUserDefaultLCID() { return ::GetUserDefaultLCID(); }

WideString GetTempDir()
{
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    // A result above MAX_PATH is the size needed, not a length written, so it yields an empty
    // string, as a failure does.
    return FromW(buf, n <= MAX_PATH ? n : 0);
}

WideString ModuleFileName()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        // A truncated name fills the whole buffer and returns its size, so only a smaller n is
        // complete; otherwise 260 characters grow to 520 and so on. A failure returns 0 and ends
        // the loop with an empty name.
        if (n < buf.size())
            return FromW(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

WideString GetCurrentDir()
{
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buf(n + 1);
    n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    return FromW(buf.data(), n);
}

// The measuring call counts the terminator, the second one does not. If either fails, or the path
// has outgrown the buffer in between, the name comes back unchanged.
WideString ExpandFileName(const WideString& name)
{
    DWORD size = GetFullPathNameW(W(name), 0, nullptr, nullptr);
    if (size == 0)
        return name;
    std::vector<wchar_t> buffer(size + 1);
    DWORD got = GetFullPathNameW(W(name), size + 1, buffer.data(), nullptr);
    return got == 0 || got > size ? name : FromW(buffer.data(), got);
}

bool SetCurrentDir(const WideString& dir) { return SetCurrentDirectoryW(W(dir)) != 0; }

// An unset variable and an empty one both give an empty string.
WideString GetEnvVar(const WideString& name)
{
    DWORD n = GetEnvironmentVariableW(W(name), nullptr, 0);
    if (n == 0)
        return {};
    std::vector<wchar_t> buf(n);
    n = GetEnvironmentVariableW(W(name), buf.data(), static_cast<DWORD>(buf.size()));
    return FromW(buf.data(), n);
}

// Wraps to 0 after about 49.7 days; unsigned subtraction of two readings still gives the right
// interval across one wrap.
uint32_t GetTickCount() { return ::GetTickCount(); }

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }
WideString AnsiToWide(std::string_view text) { return Convert(CP_ACP, text); }
AnsiString WideToAnsi(std::u16string_view text) { return Convert(CP_ACP, text); }

std::optional<AnsiString> WideToAnsiExact(std::u16string_view text)
{
    if (text.empty())
        return AnsiString();
    auto* w = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // UTF-8 as the system code page takes neither flag; the way back below still checks it.
    const bool utf8 = GetACP() == CP_UTF8;
    // Best fit would quietly swap a character for a similar one, such as Ā for A in code page
    // 1252; switching it off makes such a character set usedDefault instead.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultFlag = utf8 ? nullptr : &usedDefault;
    const int n = WideCharToMultiByte(CP_ACP, flags, w, length, nullptr, 0, nullptr, usedDefaultFlag);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    AnsiString out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, w, length, out.data(), n, nullptr, usedDefaultFlag) != n || usedDefault)
        return std::nullopt;
    // A text is exact only when it reads back as it was.
    if (Convert(CP_ACP, std::string_view(out)) != text)
        return std::nullopt;
    return out;
}
WideString OemToWide(std::string_view text) { return Convert(CP_OEMCP, text); }
AnsiString WideToOem(std::u16string_view text) { return Convert(CP_OEMCP, text); }

} // namespace Platform
