/*
 * Puts extracted entries on a POSIX file system and reads the archive from a file there.
 * PosixTarget hands out a PosixOutFile for each file; the data goes in through Write, and Finish
 * sets time and mode, closes it and, for a replacement, renames it into place. A file that is
 * neither finished nor discarded is removed by its destructor. Failures to create something leave
 * their error number in a per-thread variable, from which LastError makes its text. The thread and
 * lock functions at the end wrap the standard library.
 */
#include "sfxstub/posix/PosixTarget.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sfx {

namespace {

class PosixOutFile : public IOutFile {
public:
    // Takes over the descriptor. name is the file being written and finalName the one it gets in
    // Finish; CreateNew passes the same name twice, which makes Finish skip the rename.
    PosixOutFile(int fd, std::string name, std::string finalName)
        : FFd(fd), FName(std::move(name)), FFinal(std::move(finalName)) {}
    ~PosixOutFile() override
    {
        if (FFd >= 0)
            Discard();
    }
    bool Write(const void* data, size_t count) override
    {
        const char* p = static_cast<const char*>(data);
        // write may take fewer bytes than asked, so the loop goes on with the rest until all are
        // written.
        while (count) {
            const ssize_t n = ::write(FFd, p, count);
            if (n <= 0)
                return false;
            p += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    // Time and mode are set through the open descriptor and before the rename, so a replaced file
    // appears under its final name complete. If setting either fails, the file still counts as
    // extracted.
    bool Finish(const ZipEntry& e) override
    {
        timespec times[2];
        time_t t = e.UnixTime;
        // A negative UnixTime selects the DOS fields, read as local time. DosDate 0x5A21 gives 45,
        // 1 and 1: tm_year 125, tm_mon 0, day 1, which is 1 January 2025. Seconds are stored
        // halved, and tm_isdst -1 lets mktime work out daylight saving.
        if (t < 0) {
            tm local{};
            local.tm_year = ((e.DosDate >> 9) & 0x7F) + 80;
            local.tm_mon = ((e.DosDate >> 5) & 0x0F) - 1;
            local.tm_mday = e.DosDate & 0x1F;
            local.tm_hour = (e.DosTime >> 11) & 0x1F;
            local.tm_min = (e.DosTime >> 5) & 0x3F;
            local.tm_sec = (e.DosTime & 0x1F) * 2;
            local.tm_isdst = -1;
            t = mktime(&local);
        }
        times[0].tv_sec = times[1].tv_sec = t;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        if (t >= 0)
            futimens(FFd, times);
        if (e.Attributes & 0x01)
            fchmod(FFd, 0444);
        const bool ok = ::close(FFd) == 0;
        // Marks the descriptor as gone even when close failed, so that the destructor does not
        // close a number that may by then belong to another file.
        FFd = -1;
        if (ok && FFinal != FName && ::rename(FName.c_str(), FFinal.c_str()) != 0) {
            ::unlink(FName.c_str());
            return false;
        }
        return ok;
    }
    void Discard() override
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        ::unlink(FName.c_str());
    }

private:
    int FFd;
    std::string FName, FFinal;
};

// Each thread keeps its own error number, so LastError must be called on the thread whose call
// failed.
thread_local int lastErrno = 0;

} // namespace

// An existing folder is a success of its own kind, so the caller can tell which folders it made.
// lstat does not follow links: a symbolic link to a folder fails with ENOTDIR instead of leading
// the extraction elsewhere.
ITargetFolder::Made PosixTarget::MakeDir(const std::string& path)
{
    if (::mkdir(Full(path).c_str(), 0755) == 0)
        return Made::Created;
    struct stat st;
    if (errno == EEXIST && ::lstat(Full(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Made::Existed;
    lastErrno = errno == EEXIST ? ENOTDIR : errno;
    return Made::Failed;
}

// lstat also reports a link whose target is missing, and folders count as well.
bool PosixTarget::FileExists(const std::string& path)
{
    struct stat st;
    return ::lstat(Full(path).c_str(), &st) == 0;
}

std::unique_ptr<IOutFile> PosixTarget::CreateNew(const std::string& path, bool& exists)
{
    const std::string name = Full(path);
    // O_EXCL makes the check and the creation one step, so a file that turns up in between is not
    // overwritten. exists separates that case from other failures.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    exists = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        lastErrno = errno;
        return nullptr;
    }
    return std::make_unique<PosixOutFile>(fd, name, name);
}

// The old file stays untouched until Finish renames the new one over it. The temporary file lies
// in the same folder, since rename cannot cross file systems. For "a.txt" and process 42 the first
// try is "a.txt.sfx42~0"; only a name already taken leads to the next number.
std::unique_ptr<IOutFile> PosixTarget::CreateReplacing(const std::string& path)
{
    const std::string name = Full(path);
    for (int i = 0; i < 100; ++i) {
        const std::string temp = name + ".sfx" + std::to_string(::getpid()) + "~" + std::to_string(i);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return std::make_unique<PosixOutFile>(fd, temp, name);
        if (errno != EEXIST)
            break;
    }
    lastErrno = errno;
    return nullptr;
}

bool PosixTarget::RemoveFile(const std::string& path) { return ::unlink(Full(path).c_str()) == 0; }
bool PosixTarget::RemoveDir(const std::string& path) { return ::rmdir(Full(path).c_str()) == 0; }
std::string PosixTarget::LastError() { return std::strerror(lastErrno); }

PosixFileSource::PosixFileSource(const std::string& name)
{
    FFd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (FFd >= 0 && ::fstat(FFd, &st) == 0)
        FSize = static_cast<uint64_t>(st.st_size);
}

PosixFileSource::~PosixFileSource()
{
    if (FFd >= 0)
        ::close(FFd);
}

// pread leaves the file position alone, so several threads can share one descriptor. Reaching the
// end of the file early is a failure, and the buffer may then be partly filled.
bool PosixFileSource::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    char* p = static_cast<char*>(buffer);
    while (count) {
        const ssize_t n = ::pread(FFd, p, count, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Runs work once on each of count new threads and returns after all have ended, so work may refer
// to the caller's local variables. With count 0 it does not run at all.
void RunInParallel(unsigned count, const std::function<void()>& work)
{
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < count; ++t)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
}

// The result may be 0 when the number is not known.
unsigned ProcessorCount() { return std::thread::hardware_concurrency(); }

PlatformLock::PlatformLock() : FState(new std::mutex) {}
PlatformLock::~PlatformLock() { delete static_cast<std::mutex*>(FState); }
void PlatformLock::lock() { static_cast<std::mutex*>(FState)->lock(); }
void PlatformLock::unlock() { static_cast<std::mutex*>(FState)->unlock(); }

} // namespace sfx
