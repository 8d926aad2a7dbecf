/*
 * Opens folders and files of the scanned tree relative to descriptors of folders already open.
 * Reach finds the nearest open ancestor and walks down from it, and Walk checks each folder it
 * opens against the scan's device and inode. Opened folders stay in a list, most recently used
 * first, which shrinks when descriptors run out. FPinned marks the folder whose descriptor is in
 * use, so that making room can't close it.
 */
#include "mkisofs/posix/FolderWay.h"

#include "mkisofs/posix/ErrnoText.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace iso {

// O_NOFOLLOW refuses a link only in the last part of a path, which is why longer walks need
// openat2.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An inode number is unique only within its device, so both must match.
bool SameFile(const struct stat& st, const Entry& e)
{
    return uint64_t(st.st_dev) == e.Device && uint64_t(st.st_ino) == e.Inode;
}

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

// Takes over 'fd', which CloseAll closes later. Folders kept from an earlier tree are closed
// before the new root is set.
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
    // Half the limit at most goes to kept folders, leaving the rest for other files: a limit of
    // 256 allows 128, unless FCap is lower.
    FBudget = std::min(FCap, static_cast<size_t>(std::clamp<rlim_t>(limit / 2, 2, 1024)));
    CloseAll();
    FRoot = &root;
    FRootFd = fd;
}

// Repeats 'open' as long as descriptors are short and MakeRoom can close something. It ends
// because every round closes at least one folder; the original errno is put back since closing may
// change it.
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
    // The pinned folder counts only if it is in the list; the root's descriptor is held apart.
    // With 9 kept and one of them pinned, 8 are closable, 4 go from the old end, and the budget
    // drops to 5 until the next Start.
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
    // Pinned while duplicating, as WithRoom may close kept folders and 'at' has to stay valid.
    FPinned = &dir;
    // The caller gets its own descriptor to close, while the kept one stays open. Both share one
    // read position.
    int fd = WithRoom([&] { return ::fcntl(at, F_DUPFD_CLOEXEC, 0); });
    FPinned = previous;
    if (fd < 0)
        error = ErrnoText();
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
        // Refuses links in every part of the path, not just the last.
        fd = WithRoom([&] { return static_cast<int>(::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how)); });
    } else
#endif
        fd = WithRoom([&] { return ::openat(at, path.c_str(), FolderFlags); });
    if (fd < 0) {
        error = ErrnoText();
        return -1;
    }
    struct stat st;
    // The name may now lead to something else, so the opened folder itself is compared, not the
    // path.
    if (::fstat(fd, &st) != 0 || !SameFile(st, dir)) {
        error = "replaced by another folder since it was read";
        ::close(fd);
        // Set after close, and to a value Reach doesn't take for a missing openat2, so a replaced
        // folder isn't tried again.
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
        // Moving the node to the front leaves the iterator in FIndex valid.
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
    // The climb ran out of parents without meeting the root or a kept folder.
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
        // Joins names while the path, slashes included, stays below the system's limit: "usr" and
        // "share" make 9. At least one folder is always taken.
        while (FWalks && end < FWay.size() && length + 1 + FWay[end]->Name.size() < PATH_MAX - 1)
            length += 1 + FWay[end++]->Name.size();
        // The folder that 'at' belongs to: the ancestor found above, then the end of the previous
        // walk.
        FPinned = i == 0 ? e : FWay[i - 1];
        int next = Walk(at, FWay, i, end, error);
        if (next < 0 && end - i > 1 && (errno == ENOSYS || errno == EPERM || errno == EINVAL)) {
            FWalks = false; // a kernel without openat2, or one that refuses it
            // Tries again from the same folder, one name at a time; 'at' is unchanged and still
            // open.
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
    // The descriptor isn't added to the kept list, so closing it is up to the caller.
    int fd = WithRoom([&] { return ::openat(at, name.c_str(), flags); });
    FPinned = previous;
    if (fd < 0)
        error = ErrnoText();
    return fd;
}

} // namespace iso
