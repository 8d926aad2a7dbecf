#include "mkisofs/posix/PosixTarget.h"

#include "mkisofs/TempName.h"
#include "mkisofs/posix/ErrnoText.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace iso {

namespace {

// The temporary file goes away when the run is interrupted.
char g_temp[4096];

void OnSignal(int sig)
{
    if (g_temp[0])
        ::unlink(g_temp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The file that 'given' names, links followed: the image replaces that file and leaves the links
// alone (a link that leads nowhere yet names the file it leads to). False with the reason when
// the output exists and is no regular file.
bool ResolveOutput(const std::string& given, std::string& path, std::string& error)
{
    path = given;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return true; // a new file, or one that creating the image reports on
        if (S_ISREG(st.st_mode))
            return true;
        if (!S_ISLNK(st.st_mode)) {
            error = given + ": not a regular file (a folder, device, fifo or socket), which an image doesn't replace";
            return false;
        }
        if (hops == 40) {
            error = given + ": too many links in a row";
            return false;
        }
        char target[4096];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) == sizeof target) {
            error = given + ": can't follow the link" + (n < 0 ? ": " + ErrnoText() : std::string());
            return false;
        }
        std::string next(target, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
}

} // namespace

PosixTarget::~PosixTarget() { Abort(); }

bool PosixTarget::Create(const std::string& given, std::string& error)
{
    FGiven = given;
    if (!ResolveOutput(given, FPath, error))
        return false;
    size_t slash = FPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : FPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? FPath : FPath.substr(slash + 1);
    // A name longer than the folder holds would fail only at the rename, after the whole image.
    long most = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    const size_t limit = most > 0 ? static_cast<size_t>(most) : NameLimit;
    if (base.size() > limit) {
        error = given + ": the name is " + std::to_string(base.size()) + " bytes long, and names in its folder hold at most " +
                std::to_string(limit) + " bytes";
        return false;
    }
    // The mask is read once, as nothing else runs yet.
    mode_t mask = ::umask(077);
    ::umask(mask);
    FAccess = FindAccess(FPath, dir, mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(sig, OnSignal);
    // Past a file size limit a write fails like a full disk, instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // The name is claimed exclusively and known to the signal handler at once: an interruption
    // removes this run's file and never a file of the same name that another run left.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&ending, sig);
    for (unsigned attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        FTemp = dir + TemporaryName<char>(base, TemporaryNumber(static_cast<unsigned long>(::getpid()), attempt));
        if (FTemp.size() >= sizeof g_temp) {
            error = given + ": name too long";
            FTemp.clear();
            return false;
        }
        ::sigprocmask(SIG_BLOCK, &ending, &before);
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        int reason = errno;
        if (FFd >= 0)
            std::memcpy(g_temp, FTemp.c_str(), FTemp.size() + 1);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        if (FFd >= 0)
            return true;
        if (reason != EEXIST)
            break;
    }
    error = "can't create the image " + given + ": " + ErrnoText();
    FTemp.clear();
    return false;
}

OwnFiles PosixTarget::Own() const
{
    OwnFiles own;
    struct stat st;
    if (FFd >= 0 && ::fstat(FFd, &st) == 0)
        own.Files.emplace_back(st.st_dev, st.st_ino);
    if (::stat(FPath.c_str(), &st) == 0)
        own.Files.emplace_back(st.st_dev, st.st_ino);
    size_t slash = FPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : FPath.substr(0, slash + 1);
    if (::stat(folder.c_str(), &st) == 0) {
        own.Folder = FileId(st.st_dev, st.st_ino);
        own.Target = FPath.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    return own;
}

bool PosixTarget::Write(const void* data, size_t count, std::string& error)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(FFd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "can't write the image " + FGiven + ": " + (n < 0 ? ErrnoText() : std::string("nothing written"));
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool PosixTarget::Commit(std::string& error)
{
    // Until now the file is its owner's alone, and a mode that can't be set leaves it so.
    GiveAccess(FFd, FAccess);
    int fd = FFd;
    FFd = -1;
    // On disk before it takes the target's name: a crash then leaves the old image or the whole new one.
    std::string reason;
    if (::fsync(fd) != 0)
        reason = ErrnoText();
    if (::close(fd) != 0 && reason.empty())
        reason = ErrnoText();
    if (!reason.empty()) {
        error = "can't write the image " + FGiven + ": " + reason;
        Abort();
        return false;
    }
    if (::rename(FTemp.c_str(), FPath.c_str()) != 0) {
        error = "can't rename the image to " + FGiven + ": " + ErrnoText();
        Abort();
        return false;
    }
    // The new name itself, as far as the folder can be flushed.
    size_t slash = FPath.rfind('/');
    int dir = ::open(slash == std::string::npos ? "." : FPath.substr(0, slash + 1).c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    g_temp[0] = 0;
    FTemp.clear();
    return true;
}

void PosixTarget::Abort()
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlink(FTemp.c_str());
        FTemp.clear();
        g_temp[0] = 0;
    }
}

} // namespace iso
