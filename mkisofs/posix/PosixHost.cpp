#include "mkisofs/posix/PosixHost.h"

#include "mkisofs/TempName.h"

#include "rtl/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace iso {

namespace {

Time FromTimespec(const struct timespec& ts)
{
    return Time{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

void Fill(Entry& e, const struct stat& st)
{
    e.Device = uint64_t(st.st_dev);
    e.Inode = uint64_t(st.st_ino);
    e.Modified = FromTimespec(st.st_mtim);
    e.Accessed = FromTimespec(st.st_atim);
    e.Changed = FromTimespec(st.st_ctim);
    e.Mode = st.st_mode & 07777;
    e.Uid = st.st_uid;
    e.Gid = st.st_gid;
}

std::string Reason() { return std::strerror(errno); }

class FdReader : public Reader {
public:
    explicit FdReader(int fd) : FFd(fd) {}
    ~FdReader() override { ::close(FFd); }
    int64_t Read(void* buffer, size_t count, std::string& error) override
    {
        for (;;) {
            ssize_t n = ::read(FFd, buffer, count);
            if (n >= 0)
                return n;
            // Opened without waiting, which a regular file ignores; a file system that doesn't gets
            // the flag taken back.
            if (errno == EAGAIN && !FWaits) {
                FWaits = true;
                ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
                continue;
            }
            if (errno != EINTR) {
                error = Reason();
                return -1;
            }
        }
    }

private:
    int FFd;
    bool FWaits = false;
};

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
            error = given + ": can't follow the link" + (n < 0 ? ": " + Reason() : std::string());
            return false;
        }
        std::string next(target, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
}

} // namespace

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

namespace {

// What a scanned entry has become, for the message that ends the run.
std::string Replaced(mode_t mode)
{
    const char* what = S_ISFIFO(mode)                   ? "a fifo"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISDIR(mode)                  ? "a folder"
                       : S_ISLNK(mode)                  ? "a symbolic link"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "another file";
    return std::string("replaced by ") + what + " since its folder was read";
}

bool Same(const struct stat& st, const Entry& e)
{
    return uint64_t(st.st_dev) == e.Device && uint64_t(st.st_ino) == e.Inode;
}

} // namespace

FolderWay::~FolderWay() { CloseAll(); }

void FolderWay::CloseAll()
{
    for (const Kept& k : FKept)
        ::close(k.Fd);
    FKept.clear();
    FIndex.clear();
    if (FRootFd >= 0)
        ::close(FRootFd);
    FRootFd = -1;
}

void FolderWay::Start(const Entry& root, int fd)
{
    // Room for the folders of a wide tree where a lower soft limit can be raised; the hard one,
    // however low, only makes the way shorter.
    struct rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 1024 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1024);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 64;
    FBudget = std::min(FCap, static_cast<size_t>(std::clamp<rlim_t>(limit / 2, 2, 1024)));
    CloseAll();
    FRoot = &root;
    FRootFd = fd;
}

template <class Open>
int FolderWay::WithRoom(Open open)
{
    for (;;) {
        int fd = open();
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
            return fd;
        int reason = errno;
        if (!MakeRoom()) {
            errno = reason;
            return -1;
        }
    }
}

// Closes the older half of the kept folders, and keeps that many at most from now on.
bool FolderWay::MakeRoom()
{
    size_t closable = FKept.size() - (FPinned && FIndex.count(FPinned) ? 1 : 0);
    if (closable == 0)
        return false;
    size_t count = std::max<size_t>(1, closable / 2);
    for (auto it = FKept.end(); count > 0 && it != FKept.begin();) {
        --it;
        if (it->Dir == FPinned)
            continue;
        ::close(it->Fd);
        FIndex.erase(it->Dir);
        it = FKept.erase(it);
        --count;
    }
    FBudget = std::max<size_t>(1, FKept.size());
    return true;
}

int FolderWay::Listing(const Entry& dir, std::string& error)
{
    int at = Reach(dir, error);
    if (at < 0)
        return -1;
    const Entry* previous = FPinned;
    FPinned = &dir;
    int fd = WithRoom([&] { return ::fcntl(at, F_DUPFD_CLOEXEC, 0); });
    FPinned = previous;
    if (fd < 0)
        error = Reason();
    return fd;
}

void FolderWay::Keep(const Entry& dir, int fd)
{
    FKept.push_front(Kept{&dir, fd});
    FIndex[&dir] = FKept.begin();
    while (FKept.size() > FBudget) {
        const Kept& old = FKept.back();
        ::close(old.Fd);
        FIndex.erase(old.Dir);
        FKept.pop_back();
    }
}

// Opens way[to - 1] from descriptor 'at' of the folder above way[from], through the folders between;
// the result is checked against the scan and kept.
int FolderWay::Walk(int at, const std::vector<const Entry*>& way, size_t from, size_t to, std::string& error)
{
    std::string path;
    for (size_t i = from; i < to; ++i)
        path += (i > from ? "/" : "") + way[i]->Name;
    const Entry& dir = *way[to - 1];
    ++FOpens;
    int fd = -1;
#ifdef SYS_openat2
    if (to - from > 1) {
        struct open_how how {};
        how.flags = FolderFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        fd = WithRoom([&] { return static_cast<int>(::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how)); });
    } else
#endif
        fd = WithRoom([&] { return ::openat(at, path.c_str(), FolderFlags); });
    if (fd < 0) {
        error = Reason();
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !Same(st, dir)) {
        error = "replaced by another folder since it was read";
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    Keep(dir, fd);
    return fd;
}

int FolderWay::Reach(const Entry& dir, std::string& error)
{
    if (&dir == FRoot)
        return FRootFd;
    if (auto found = FIndex.find(&dir); found != FIndex.end()) {
        FKept.splice(FKept.begin(), FKept, found->second);
        return found->second->Fd;
    }
    // The folders below the nearest open one, down to 'dir'.
    FWay.clear();
    const Entry* e = &dir;
    int at = -1;
    for (; e; e = e->Parent) {
        if (e == FRoot) {
            at = FRootFd;
            break;
        }
        if (auto found = FIndex.find(e); found != FIndex.end()) {
            at = found->second->Fd;
            break;
        }
        FWay.push_back(e);
    }
    if (at < 0) {
        error = "not below the input folder";
        return -1;
    }
    std::reverse(FWay.begin(), FWay.end());
    const Entry* previous = FPinned;
    size_t i = 0;
    while (i < FWay.size()) {
        // As many folders in one walk as a path holds, one where links can't be refused on the way.
        size_t end = i + 1, length = FWay[i]->Name.size();
        while (FWalks && end < FWay.size() && length + 1 + FWay[end]->Name.size() < PATH_MAX - 1)
            length += 1 + FWay[end++]->Name.size();
        FPinned = i == 0 ? e : FWay[i - 1];
        int next = Walk(at, FWay, i, end, error);
        if (next < 0 && end - i > 1 && (errno == ENOSYS || errno == EPERM || errno == EINVAL)) {
            FWalks = false; // a kernel without openat2, or one that refuses it
            continue;
        }
        at = next;
        if (at < 0)
            break;
        i = end;
    }
    FPinned = previous;
    return at;
}

int FolderWay::OpenIn(const Entry& dir, const std::string& name, int flags, std::string& error)
{
    int at = Reach(dir, error);
    if (at < 0)
        return -1;
    const Entry* previous = FPinned;
    FPinned = &dir;
    ++FOpens;
    int fd = WithRoom([&] { return ::openat(at, name.c_str(), flags); });
    FPinned = previous;
    if (fd < 0)
        error = Reason();
    return fd;
}

PosixHost::PosixHost(std::string input, OwnFiles leaveOut)
    : FInput(std::move(input)), FLeaveOut(std::move(leaveOut)), FUser(::geteuid())
{
    FGroups.assign(1, ::getegid());
    int n = ::getgroups(0, nullptr);
    if (n > 0) {
        FGroups.resize(1 + size_t(n));
        n = ::getgroups(n, FGroups.data() + 1);
        FGroups.resize(1 + size_t(n > 0 ? n : 0));
    }
}

bool PosixHost::ModeLetsRead(uid_t owner, gid_t group, mode_t mode) const
{
    if (FUser == 0)
        return true;
    if (owner == FUser)
        return mode & S_IRUSR;
    if (std::find(FGroups.begin(), FGroups.end(), group) != FGroups.end())
        return mode & S_IRGRP;
    return mode & S_IROTH;
}

bool PosixHost::LeftOut(const std::string& name, const std::string& prefix, const FileId& id, const FileId& folder,
                        Sink& sink) const
{
    const auto& own = FLeaveOut.Files;
    if (std::find(own.begin(), own.end(), id) != own.end()) {
        sink.Line("mkisofs: left out the image file itself: " + prefix + name);
        return true;
    }
    // A killed run's temporary file of the same target.
    if (folder == FLeaveOut.Folder && IsTemporaryOf(std::string_view(name), std::string_view(FLeaveOut.Target))) {
        sink.Line("mkisofs: left out an earlier temporary image: " + prefix + name);
        return true;
    }
    return false;
}

bool PosixHost::Scan(Entry& root, Sink& sink)
{
    struct stat st;
    if (::stat(FInput.c_str(), &st) != 0) {
        sink.Line("mkisofs: " + FInput + ": " + Reason());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        sink.Line("mkisofs: " + FInput + ": not a folder");
        return false;
    }
    int fd = ::open(FInput.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        sink.Line("mkisofs: can't read folder " + FInput + ": " + Reason());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    FWay.Start(root, fd);
    Fill(root, st);
    return ScanDir(root, FInput, sink);
}

// 'path' names the folder in messages only: folders are reached by name from their parent, so a
// tree may go deeper than the system's path limit.
bool PosixHost::ScanDir(Entry& dir, const std::string& path, Sink& sink)
{
    std::string error;
    int listing = FWay.Listing(dir, error);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
        if (listing >= 0) {
            error = Reason();
            ::close(listing);
        }
        sink.Line("mkisofs: can't read folder " + path + ": " + error);
        return false;
    }
    // The listing is closed before the subfolders are read: a deep tree holds no listing per level.
    struct Closer {
        DIR* d;
        ~Closer()
        {
            if (d)
                ::closedir(d);
        }
    } closer{d};
    const FileId folder(static_cast<dev_t>(dir.Device), static_cast<ino_t>(dir.Inode));
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* de = ::readdir(d)) {
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
            names.emplace_back(de->d_name);
        errno = 0;
    }
    if (errno) {
        sink.Line("mkisofs: can't read folder " + path + ": " + Reason());
        return false;
    }
    ::closedir(closer.d);
    closer.d = nullptr;
    // The folder as the scan just found it, kept open by the way.
    const int fd = FWay.Reach(dir, error);
    if (fd < 0) {
        sink.Line("mkisofs: can't read folder " + path + ": " + error);
        return false;
    }
    std::sort(names.begin(), names.end());
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            sink.Line("mkisofs: " + prefix + name + ": " + Reason());
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            sink.Line("mkisofs: skipped symbolic link " + prefix + name);
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            sink.Line("mkisofs: skipped special file " + prefix + name);
            continue;
        }
        if (!S_ISDIR(st.st_mode) && LeftOut(name, prefix, FileId(st.st_dev, st.st_ino), folder, sink))
            continue;
        // Unreadable files fail now, before anything is written. The mode bits answer for nearly every
        // file without a call; what they refuse is asked of the system (an access list may allow it).
        if (S_ISREG(st.st_mode) && !ModeLetsRead(st.st_uid, st.st_gid, st.st_mode) &&
            ::faccessat(fd, name.c_str(), R_OK, AT_EACCESS) != 0) {
            sink.Line("mkisofs: can't read " + prefix + name + ": " + Reason());
            return false;
        }
        auto e = std::make_unique<Entry>();
        e->Wide = Utf8ToWide(name);
        e->Name = std::move(name);
        e->IsDir = S_ISDIR(st.st_mode);
        e->Size = e->IsDir ? 0 : static_cast<uint64_t>(st.st_size);
        e->Parent = &dir;
        Fill(*e, st);
        dir.Children.push_back(std::move(e));
    }
    for (auto& c : dir.Children)
        if (c->IsDir && !ScanDir(*c, prefix + c->Name, sink))
            return false;
    return true;
}

// What is read must be the regular file the scan found: a fifo or device put in its place is opened
// without waiting (or taking it as a terminal) and refused, like any other file under that name.
std::unique_ptr<Reader> PosixHost::Open(const Entry& file, std::string& error)
{
    if (!file.Parent) {
        error = "not below the input folder";
        return nullptr;
    }
    int fd = FWay.OpenIn(*file.Parent, file.Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, error);
    struct stat st {};
    if (fd < 0) {
        // Say what took its place, when something did (a link, a socket).
        std::string ignored;
        int dir = FWay.Reach(*file.Parent, ignored);
        if (dir >= 0 && ::fstatat(dir, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            error = Replaced(st.st_mode);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Same(st, file)) {
        error = S_ISREG(st.st_mode) ? std::string("replaced by another file since its folder was read")
                                    : Replaced(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<FdReader>(fd);
}

PosixTarget::~PosixTarget() { Abort(); }

bool PosixTarget::Create(const std::string& given, std::string& error)
{
    FGiven = given;
    if (!ResolveOutput(given, FPath, error))
        return false;
    size_t slash = FPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : FPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? FPath : FPath.substr(slash + 1);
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
    error = "can't create the image " + given + ": " + Reason();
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
            error = "can't write the image " + FGiven + ": " + (n < 0 ? Reason() : std::string("nothing written"));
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
        reason = Reason();
    if (::close(fd) != 0 && reason.empty())
        reason = Reason();
    if (!reason.empty()) {
        error = "can't write the image " + FGiven + ": " + reason;
        Abort();
        return false;
    }
    if (::rename(FTemp.c_str(), FPath.c_str()) != 0) {
        error = "can't rename the image to " + FGiven + ": " + Reason();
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
