#include "mkisofs/posix/PosixHost.h"

#include "mkisofs/TempName.h"
#include "mkisofs/posix/ErrnoText.h"

#include "rtl/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
                error = ErrnoText();
                return -1;
            }
        }
    }

private:
    int FFd;
    bool FWaits = false;
};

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

} // namespace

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
        sink.Line("mkisofs: " + FInput + ": " + ErrnoText());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        sink.Line("mkisofs: " + FInput + ": not a folder");
        return false;
    }
    int fd = ::open(FInput.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        sink.Line("mkisofs: can't read folder " + FInput + ": " + ErrnoText());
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
            error = ErrnoText();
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
        sink.Line("mkisofs: can't read folder " + path + ": " + ErrnoText());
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
            sink.Line("mkisofs: " + prefix + name + ": " + ErrnoText());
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
            sink.Line("mkisofs: can't read " + prefix + name + ": " + ErrnoText());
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, file)) {
        error = S_ISREG(st.st_mode) ? std::string("replaced by another file since its folder was read")
                                    : Replaced(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<FdReader>(fd);
}

} // namespace iso
