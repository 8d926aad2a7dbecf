// Native side of the engine's platform layer (tests and benchmarks): dot files stand in for hidden ones.
#include "engine/EnginePlatform.h"

#include "engine/Match.h"
#include "rtl/TempName.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dzeng {

namespace {
// Windows-1252 0x80..0x9F; the rest of the upper half is Latin-1.
const char16_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Encodes in one to three bytes, which covers its callers: every value they pass, Latin-1 or from
// kCp1252, is below 0x10000. 0x20AC becomes E2 82 AC.
void PutUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Packs local time the DOS way, date in the upper 16 bits and time in the lower, with seconds
// halved, so an odd second is lost. Noon on 6 May 2011 gives 0x3EA66000.
uint32_t ToDos(time_t t)
{
    struct tm lt {};
    localtime_r(&t, &lt);
    // The year field counts from 1980 and can't hold less, so earlier times are raised to its
    // first midnight.
    if (lt.tm_year < 80)
        return (0 << 9 | 1 << 5 | 1) << 16; // 1 Jan 1980
    return uint32_t(((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday) << 16 |
           uint32_t((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
}

void Fill(const std::string& name, const struct stat& st, FileInfo& info)
{
    info.Name = name;
    info.IsDir = S_ISDIR(st.st_mode);
    info.Hidden = !name.empty() && name[0] == '.';
    info.Size = info.IsDir ? 0 : uint64_t(st.st_size);
    info.DosTime = ToDos(st.st_mtime);
    // These are the DOS attribute bits. A dot file its owner can't write gets 0x20 | 0x02 | 0x01 =
    // 0x23.
    info.Attributes = (info.IsDir ? 0x10 : 0x20) | (info.Hidden ? 0x02 : 0) | ((st.st_mode & S_IWUSR) ? 0 : 0x01);
}
} // namespace

bool IsDelim(char c) { return c == '/'; }

std::string AnsiToUtf8(const char* ansi)
{
    std::string out;
    // The bytes are read as unsigned, since a negative char would miss the table's range. A null
    // pointer gives an empty string.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(ansi); p && *p; ++p)
        PutUtf8(out, *p >= 0x80 && *p < 0xA0 ? kCp1252[*p - 0x80] : *p);
    return out;
}

std::string OemToUtf8(const char* oem) { return AnsiToUtf8(oem); }

// What the code page lacks becomes '?', one for each code point. The loop has no step of its own:
// NextCodePoint moves i on.
std::string Utf8ToAnsi(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = NextCodePoint(utf8, i);
        char ch = '?';
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            ch = char(cp);
        } else {
            // Five slots of the table hold 0xFFFD for undefined bytes. Without the second test a
            // replacement character would turn into 0x9D instead of '?'.
            for (int k = 0; k < 32; ++k)
                if (kCp1252[k] == cp && cp != 0xFFFD)
                    ch = char(0x80 + k);
        }
        out += ch;
    }
    return out;
}

std::string CurrentDir()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Works on the text alone, so links aren't resolved and the path needn't exist. "/a/./b//../c"
// gives "/a/c", and ".." at the root is dropped.
std::string FullPath(const std::string& path)
{
    std::string p = path;
    if (p.empty() || p[0] != '/')
        p = CurrentDir() + "/" + p;
    std::vector<std::string> parts;
    size_t i = 0;
    // The last part ends at p.size() and sets i one past it, which ends the loop.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& s : parts)
        out += "/" + s;
    return out.empty() ? "/" : out;
}

std::string LongPathName(const std::string& path) { return path; }

// Follows links: size, time and kind are the target's, while the name is the last part of the
// given path. On failure info stays as it was.
bool GetInfo(const std::string& path, FileInfo& info)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    size_t k = path.find_last_of('/');
    Fill(k == std::string::npos ? path : path.substr(k + 1), st, info);
    return true;
}

// Appends to out without clearing it. False means the folder couldn't be opened; single entries
// that can't be examined are just skipped.
bool ListDir(const std::string& dir, std::vector<FileInfo>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st {};
        if (lstat((dir + "/" + n).c_str(), &st) != 0)
            continue;
        // For a link, stat overwrites st, so a linked file is listed with its target's size and
        // time. A broken link is skipped.
        if (S_ISLNK(st.st_mode) && (stat((dir + "/" + n).c_str(), &st) != 0 || S_ISDIR(st.st_mode)))
            continue; // linked folders could loop, as junctions are left out on Windows
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;
        FileInfo fi;
        Fill(n, st, fi);
        out.push_back(fi);
    }
    closedir(d);
    return true;
}

namespace {
// Inode numbers repeat across devices, so both are needed to tell files apart.
FileId IdOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino), true}; }
} // namespace

FileId GetFileId(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? IdOf(st) : FileId{};
}

bool SamePathName(const std::string& a, const std::string& b) { return a == b; }
bool File::SetDosTime(uint32_t dos)
{
    struct tm lt {};
    lt.tm_year = int((dos >> 25) & 0x7F) + 80;
    lt.tm_mon = int((dos >> 21) & 0x0F) - 1;
    lt.tm_mday = int((dos >> 16) & 0x1F);
    lt.tm_hour = int((dos >> 11) & 0x1F);
    lt.tm_min = int((dos >> 5) & 0x3F);
    lt.tm_sec = int(dos & 0x1F) * 2;
    // Lets mktime find out whether summer time applied on that date.
    lt.tm_isdst = -1;
    time_t t = mktime(&lt);
    if (t == time_t(-1))
        return false;
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    return futimens(fd_, ts) == 0;
}

bool DeleteFileAt(const std::string& path) { return unlink(path.c_str()) == 0; }
// errno holds only the latest failure, so ask before another system call can change it.
std::string LastErrorText() { return std::strerror(errno); }

File::~File() { Close(); }
bool File::OpenRead(const std::string& path)
{
    Close();
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}
bool File::OpenArchive(const std::string& path, bool& ourClaim)
{
    // Adopt must come first, as it sets the fd_ that HeldClaimFile looks at. A file that opens but
    // isn't a held claim still counts as success, with ourClaim false.
    ourClaim = Adopt(FileOpenBesideClaim(Utf8ToWide(path), Platform::fmOpenRead | Platform::fmShareDenyNone)) &&
               HeldClaimFile(fd_);
    return IsOpen();
}
bool File::CreateNew(const std::string& path)
{
    Close();
    // O_EXCL makes this fail if the name is taken, so an existing file is never overwritten.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd_ >= 0;
}
bool File::Rewrite(const std::string& path)
{
    Close();
    // There is no O_CREAT: the file must exist, and it is emptied but remains the same file.
    fd_ = open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0;
}
bool File::OpenUpdate(const std::string& path)
{
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd_ >= 0;
}
bool File::Truncate(uint64_t size) { return ftruncate(fd_, off_t(size)) == 0; }
bool File::Adopt(intptr_t handle)
{
    // From here on this object owns the handle and closes it. A negative handle, from an open that
    // failed, leaves the object closed.
    Close();
    fd_ = int(handle);
    return fd_ >= 0;
}
FileId File::Id() const
{
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 ? IdOf(st) : FileId{};
}
void File::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}
bool File::IsOpen() const { return fd_ >= 0; }
namespace {

// Positional transfer of all n bytes, however few the system moves a call; op(piece, count, at).
template <class Op>
bool TransferAll(Op op, uint64_t pos, char* p, size_t n)
{
    while (n > 0) {
        ssize_t r = op(p, n, off_t(pos));
        if (r < 0 && errno == EINTR)
            continue;
        // Zero from a read means end of file, so a range reaching past the end fails as a whole,
        // though part of the buffer may be filled.
        if (r <= 0)
            return false;
        p += r;
        pos += uint64_t(r);
        n -= size_t(r);
    }
    return true;
}

} // namespace

bool File::ReadAt(uint64_t pos, void* buf, size_t n)
{
    auto read = [this](char* p, size_t count, off_t at) { return pread(fd_, p, count, at); };
    return TransferAll(read, pos, static_cast<char*>(buf), n);
}
bool File::WriteAt(uint64_t pos, const void* buf, size_t n)
{
    auto write = [this](char* p, size_t count, off_t at) { return pwrite(fd_, p, count, at); };
    return TransferAll(write, pos, const_cast<char*>(static_cast<const char*>(buf)), n);
}
int64_t File::Size()
{
    struct stat st {};
    return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}
void File::Sync() { fsync(fd_); }

void Lock::lock() { m_.lock(); }
void Lock::unlock() { m_.unlock(); }

// The caller holds the lock; it is released during the wait and held again on return. True can
// also be a spurious wake, so check the awaited condition again.
bool Signal::WaitFor(Lock& lock, std::chrono::milliseconds within)
{
    return cv_.wait_for(lock.m_, within) == std::cv_status::no_timeout;
}

void Signal::Wait(Lock& lock) { cv_.wait(lock.m_); }
void Signal::WakeAll() { cv_.notify_all(); }

} // namespace dzeng
