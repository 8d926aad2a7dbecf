// Native (Linux) side of the platform services: lets the portable code and its tests run
// under the sanitizers. ANSI is Windows-1252 and OEM is code page 437 here.
#include "rtl/Platform.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Upper halves of the two code pages the native build stands in with.
static const char16_t kCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
static const char16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Each thread has its own code, as on Windows. Successful calls don't reset it, so it means
// something only right after a failure.
thread_local uint32_t lastError = 0;

// Each byte gives exactly one UTF-16 unit: below 0x80 the same value, above it a table entry. With
// kCp1252, byte 0x80 reads upper[0] and gives 0x20AC.
WideString Decode(std::string_view text, const char16_t* upper)
{
    WideString out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        out += b < 0x80 ? static_cast<char16_t>(b) : upper[b - 0x80];
    }
    return out;
}

// The reverse of Decode, by searching the table: 0x00E9 stands at index 2 of kCp437 and so becomes
// byte 0x82. A unit the table lacks becomes '?', and a surrogate pair becomes two of them, since
// each unit is looked up alone.
AnsiString Encode(std::u16string_view text, const char16_t* upper)
{
    AnsiString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char put = '?';
        for (int i = 0; i < 128; ++i)
            if (upper[i] == c) {
                put = static_cast<char>(0x80 + i);
                break;
            }
        out += put;
    }
    return out;
}

// Windows error codes for the errno values the portable code meets.
uint32_t FromErrno(int e)
{
    switch (e) {
    case ENOENT: return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3; // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM: return 5;   // ERROR_ACCESS_DENIED
    case EBADF: return 6;   // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EEXIST: return 183; // ERROR_ALREADY_EXISTS
    case ENOSPC: return 112; // ERROR_DISK_FULL
    case EINVAL: return 87;  // ERROR_INVALID_PARAMETER
    case ENOTEMPTY: return 145; // ERROR_DIR_NOT_EMPTY
    // Anything not listed, such as EISDIR or EIO, ends up here, so 31 says only that the call
    // failed.
    default: return 31;     // ERROR_GEN_FAILURE
    }
}

// Call it directly after the failed system call, before anything else can change errno.
Platform::THandle Fail()
{
    lastError = FromErrno(errno);
    return Platform::InvalidHandle;
}

// Native paths: ANSI names are used as bytes, wide names as UTF-8; backslashes stay literal.
std::string Native(const WideString& name) { return WideToUtf8(name); }
// Hands back the argument itself, so the result lives no longer than name does.
const std::string& Native(const AnsiString& name) { return name; }

// Only the low two bits of mode choose the access; the others are ignored, so sharing modes have
// no effect here. Neither a missing file nor an existing one is changed by opening.
template <typename S>
Platform::THandle OpenImpl(const S& name, uint16_t mode)
{
    int flags = O_CLOEXEC;
    switch (mode & 3) {
    case Platform::fmOpenWrite: flags |= O_WRONLY; break;
    case Platform::fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    int fd = ::open(Native(name).c_str(), flags);
    if (fd < 0)
        return Fail();
    struct stat st;
    // Only a read-only open gets this far with a folder, because open itself refuses to write to
    // one. The open succeeded, so errno holds no reason and the code is set by hand.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) { // Windows refuses to open a folder as a file
        ::close(fd);
        lastError = 5;
        return Platform::InvalidHandle;
    }
    return fd;
}

// An existing file is emptied and keeps its mode; 0644, less the umask, applies to a new one only.
// FileCreateNew is the call that refuses an existing name.
template <typename S>
Platform::THandle CreateImpl(const S& name)
{
    int fd = ::open(Native(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd < 0 ? Fail() : fd;
}

// stat follows links, so a link reports what it leads to, and a dangling one fails with -1.
// Read-only means that the owner's write bit is missing, whoever the process runs as.
template <typename S>
int32_t AttrImpl(const S& name)
{
    struct stat st;
    if (::stat(Native(name).c_str(), &st) != 0) {
        lastError = FromErrno(errno);
        return -1;
    }
    int32_t attr = S_ISDIR(st.st_mode) ? Platform::faDirectory : Platform::faArchive;
    if (!(st.st_mode & S_IWUSR))
        attr |= Platform::faReadOnly;
    std::string n = Native(name);
    size_t slash = n.find_last_of('/');
    std::string base = slash == std::string::npos ? n : n.substr(slash + 1);
    // The size test leaves out "." and the comparison leaves out "..", so "/a/.x" is hidden but
    // "/a/.." isn't. A name ending in a slash has an empty base and is never hidden.
    if (base.size() > 1 && base[0] == '.' && base != "..")
        attr |= Platform::faHidden; // dot files stand in for hidden files
    return attr;
}

// For system calls that return 0 on success. errno is read straight after the call, so the lambda
// must do nothing after its system call that could change it.
template <typename F>
bool Check(F&& call)
{
    if (call() == 0)
        return true;
    lastError = FromErrno(errno);
    return false;
}

} // namespace

namespace Platform {

THandle FileOpen(const AnsiString& name, uint16_t mode) { return OpenImpl(name, mode); }
THandle FileOpen(const WideString& name, uint16_t mode) { return OpenImpl(name, mode); }
THandle FileCreate(const AnsiString& name, uint16_t) { return CreateImpl(name); }
THandle FileCreate(const WideString& name, uint16_t) { return CreateImpl(name); }
THandle FileCreateNew(const WideString& name, const WideString& replacing)
{
    // A replacement is made its owner's alone and given the old file's mode before anything is in it
    // (where that mode can't be read, it stays its owner's).
    struct stat st;
    const bool found = !replacing.empty() && ::stat(Native(replacing).c_str(), &st) == 0;
    // errno is looked at only when replacing isn't empty and its stat has just failed, so it
    // belongs to that stat. If the folder can't be searched (EACCES), an old file may well exist
    // and the new one starts as 0600; with ENOENT there is nothing to replace and 0644 is used.
    const bool there = found || (!replacing.empty() && errno != ENOENT && errno != ENOTDIR);
    int fd = ::open(Native(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, there ? 0600 : 0644);
    if (fd < 0)
        return Fail();
    // The umask trims the mode given to open but not the one given to fchmod, so the old
    // permissions arrive whole. The mask leaves out the set-user-ID, set-group-ID and sticky bits.
    if (found)
        ::fchmod(fd, st.st_mode & 0777);
    return fd;
}

// Repeats short and interrupted reads until count bytes are in or the file ends, so 0 means the
// end was reached at once. An error after some bytes still returns those: with 60 of 100 read, the
// result is 60 and lastError holds the reason. Only an error before the first byte, or a negative
// count, gives -1.
int32_t FileRead(THandle handle, void* buffer, int32_t count)
{
    if (count < 0)
        return -1;
    int32_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t n = ::read(static_cast<int>(handle), p + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastError = FromErrno(errno);
            return total ? total : -1;
        }
        if (n == 0)
            break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

// Goes on after short writes as FileRead does after short reads. Callers must compare the result
// with count: if the disk fills after 60 of 100 bytes, 60 is returned and lastError is 112, not
// -1.
int32_t FileWrite(THandle handle, const void* buffer, int32_t count)
{
    if (count < 0)
        return -1;
    int32_t total = 0;
    auto* p = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t n = ::write(static_cast<int>(handle), p + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastError = FromErrno(errno);
            return total ? total : -1;
        }
        total += static_cast<int32_t>(n);
    }
    return total;
}

// Origin 0 counts from the start, 1 from the current position, and any other value from the end.
// Seeking past the end is allowed and doesn't make the file longer by itself.
int64_t FileSeek(THandle handle, int64_t offset, int origin)
{
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
    if (r < 0) {
        lastError = FromErrno(errno);
        return -1;
    }
    return r;
}

// The file's new end is the current position, so seek there first. A position past the old end
// extends the file with zeros.
bool FileTruncate(THandle handle)
{
    off_t pos = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    return pos >= 0 && Check([&] { return ::ftruncate(static_cast<int>(handle), pos); });
}

bool FileFlush(THandle handle) { return Check([&] { return ::fsync(static_cast<int>(handle)); }); }
void FileClose(THandle handle) { ::close(static_cast<int>(handle)); }

int32_t FileGetAttr(const AnsiString& name) { return AttrImpl(name); }
int32_t FileGetAttr(const WideString& name) { return AttrImpl(name); }
bool CreateDir(const AnsiString& name) { return Check([&] { return ::mkdir(name.c_str(), 0755); }); }
bool CreateDir(const WideString& name) { return Check([&] { return ::mkdir(Native(name).c_str(), 0755); }); }
bool RemoveDir(const AnsiString& name) { return Check([&] { return ::rmdir(name.c_str()); }); }
bool RemoveDir(const WideString& name) { return Check([&] { return ::rmdir(Native(name).c_str()); }); }
bool FileDelete(const AnsiString& name) { return Check([&] { return ::unlink(name.c_str()); }); }
bool FileDelete(const WideString& name) { return Check([&] { return ::unlink(Native(name).c_str()); }); }

// A plain rename would silently replace an existing target, which Windows' move refuses; hence the
// look at the target first and the code for an existing file. FileReplace is the variant meant to
// overwrite.
template <typename S>
static bool RenameImpl(const S& from, const S& to)
{
    struct stat st;
    if (::stat(Native(to).c_str(), &st) == 0) {
        lastError = 183;
        return false;
    }
    return Check([&] { return ::rename(Native(from).c_str(), Native(to).c_str()); });
}
bool RenameFile(const AnsiString& from, const AnsiString& to) { return RenameImpl(from, to); }
bool RenameFile(const WideString& from, const WideString& to) { return RenameImpl(from, to); }
bool FileReplace(const AnsiString& from, const AnsiString& to)
{
    return Check([&] { return ::rename(from.c_str(), to.c_str()); });
}

bool FileReplace(const WideString& from, const WideString& to)
{
    return Check([&] { return ::rename(Native(from).c_str(), Native(to).c_str()); });
}

// Resolves links, so that a caller can write to the file a link leads to instead of replacing the
// link. A name that doesn't exist yet comes back as given and counts as success. On false, final
// is left alone.
bool FinalFileName(const WideString& name, WideString& final)
{
    const std::string n = Native(name);
    // Given a null buffer, realpath allocates the result with malloc, hence the free.
    if (char* real = ::realpath(n.c_str(), nullptr)) {
        final = Utf8ToWide(real);
        std::free(real);
        return true;
    }
    // Kept because the lstat below may overwrite errno.
    const int why = errno;
    struct stat st;
    // realpath reports ENOENT both for a missing name and for a link to nowhere. lstat doesn't
    // follow the last link, so if it succeeds the name itself exists and the link is dangling.
    if ((why == ENOENT || why == ENOTDIR) && ::lstat(n.c_str(), &st) != 0) {
        final = name; // nothing there yet
        return true;
    }
    lastError = FromErrno(why == 0 ? ENOENT : why);
    return false; // a dangling link or a folder we can't look into
}

// lstat doesn't follow a link in the last part of the name, so a link to a regular file isn't
// plain; nor is a folder or a missing name.
bool IsPlainFile(const WideString& name)
{
    struct stat st;
    return ::lstat(Native(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// NotReplaced means that the rename was never tried, NotMoved that it was tried and failed; in
// both cases the old target is still in place and the new file under its own name. The new file
// may already have the target's mode by then. A missing target is no error: the mode and owner
// steps are skipped.
TReplaced FileReplaceKeeping(const WideString& from, const WideString& to, const TBeforeMove& beforeMove)
{
    struct stat st;
    if (::stat(Native(to).c_str(), &st) == 0) {
        // The new file is ours, made with our umask: it takes the old one's mode and (where we
        // may) its owner.
        if (::chmod(Native(from).c_str(), st.st_mode & 07777) != 0) {
            lastError = FromErrno(errno);
            return TReplaced::NotReplaced;
        }
        // Failure is accepted, since an ordinary process usually can't give a file to another
        // owner.
        [[maybe_unused]] int ignored = ::chown(Native(from).c_str(), st.st_uid, st.st_gid);
    }
    // Asked last, when only the rename remains, so the caller can still call it off. A refusal
    // doesn't set lastError here; an empty function counts as consent.
    if (beforeMove && !beforeMove())
        return TReplaced::NotReplaced;
    // A rename takes the old file's place at once: the old one is never gone without the new one there.
    return FileReplace(from, to) ? TReplaced::Done : TReplaced::NotMoved;
}

uint32_t GetLastError() { return lastError; }
// FromErrno(EEXIST) is 183, the same code RenameImpl sets by hand, so both ways of meeting an
// existing file are recognised.
bool IsExistsError(uint32_t code) { return code == FromErrno(EEXIST); }
void SetLastError(uint32_t code) { lastError = code; }

// The texts end in a line break, as the system's own do on Windows, so callers may need to trim
// them. Codes not listed, 31 and 87 among them, give an empty string.
AnsiString SysErrorMessage(uint32_t code)
{
    switch (code) {
    case 0: return "The operation completed successfully.\r\n";
    case 2: return "The system cannot find the file specified.\r\n";
    case 3: return "The system cannot find the path specified.\r\n";
    case 5: return "Access is denied.\r\n";
    case 6: return "The handle is invalid.\r\n";
    case 8: return "Not enough memory resources are available to process this command.\r\n";
    case 32: return "The process cannot access the file because it is being used by another process.\r\n";
    case 112: return "There is not enough space on the disk.\r\n";
    case 183: return "Cannot create a file when that file already exists.\r\n";
    default: return "";
    }
}

TOSVersion GetOSVersion() { return {6, 1, 7601}; }
uint32_t GetUserDefaultLCID() { return 0x0409; }

// An empty TMPDIR counts as unset. The result ends in a slash, so callers can append a file name
// directly: "/var/tmp" becomes "/var/tmp/".
WideString GetTempDir()
{
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return Utf8ToWide(dir);
}

WideString ModuleFileName()
{
    char buf[4096];
    // readlink doesn't terminate the text, so its length comes from n. A failure gives an empty
    // name.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? Utf8ToWide(std::string_view(buf, static_cast<size_t>(n))) : WideString();
}

WideString GetCurrentDir()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? Utf8ToWide(buf) : WideString();
}

// Only puts the current folder in front; dots and links aren't resolved, so "a/../b" in "/w" gives
// "/w/a/../b". If the current folder can't be read, the name comes back still relative.
WideString ExpandFileName(const WideString& name)
{
    if (!name.empty() && name[0] == u'/')
        return name;
    WideString dir = GetCurrentDir();
    return dir.empty() ? name : dir + u'/' + name;
}

bool SetCurrentDir(const WideString& dir) { return Check([&] { return ::chdir(Native(dir).c_str()); }); }

// A variable that isn't set and one set to nothing both give an empty string.
WideString GetEnvVar(const WideString& name)
{
    const char* v = std::getenv(Native(name).c_str());
    return v ? Utf8ToWide(v) : WideString();
}

uint32_t GetTickCount()
{
    using namespace std::chrono;
    // Cutting to 32 bits makes the count wrap about every 49.7 days. Compare two ticks by unsigned
    // subtraction, which stays right across one wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool IsLeadByte(unsigned char) { return false; } // Windows-1252 has no double-byte characters
WideString AnsiToWide(std::string_view text) { return Decode(text, kCp1252); }
AnsiString WideToAnsi(std::u16string_view text) { return Encode(text, kCp1252); }
// Encodes, decodes again and compares. A character the code page lacks, such as 0x0141, turns into
// '?', which no longer matches, so the result is nullopt; a real '?' in the text comes back equal
// and passes.
std::optional<AnsiString> WideToAnsiExact(std::u16string_view text)
{
    AnsiString out = Encode(text, kCp1252);
    if (Decode(out, kCp1252) != text)
        return std::nullopt;
    return out;
}
WideString OemToWide(std::string_view text) { return Decode(text, kCp437); }
AnsiString WideToOem(std::u16string_view text) { return Encode(text, kCp437); }

} // namespace Platform
