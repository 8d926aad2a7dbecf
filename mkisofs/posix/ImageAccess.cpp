#include "mkisofs/posix/ImageAccess.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace iso {

namespace {

constexpr const char* AccessList = "system.posix_acl_access";
constexpr const char* DefaultList = "system.posix_acl_default";

// A name's list, links not followed at its end; empty when it has none or it can't be read.
std::string ReadList(const std::string& path, const char* which, bool follow)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t n = follow ? ::getxattr(path.c_str(), which, nullptr, 0) : ::lgetxattr(path.c_str(), which, nullptr, 0);
        if (n <= 0)
            return {};
        std::string list(static_cast<size_t>(n), '\0');
        n = follow ? ::getxattr(path.c_str(), which, list.data(), list.size())
                   : ::lgetxattr(path.c_str(), which, list.data(), list.size());
        if (n >= 0) {
            list.resize(static_cast<size_t>(n));
            return list;
        }
        if (errno != ERANGE) // grown meanwhile: asked again
            return {};
    }
    return {};
}

// An access list in the system's form: a version, then entries of a tag, permissions and an id,
// each little-endian.
class List {
public:
    explicit List(std::string& bytes) : FBytes(bytes) {}
    bool WellFormed() const
    {
        return FBytes.size() >= sizeof(posix_acl_xattr_header) &&
               (FBytes.size() - sizeof(posix_acl_xattr_header)) % sizeof(posix_acl_xattr_entry) == 0 &&
               Get(0, 4) == POSIX_ACL_XATTR_VERSION;
    }
    size_t Count() const { return (FBytes.size() - sizeof(posix_acl_xattr_header)) / sizeof(posix_acl_xattr_entry); }
    unsigned Tag(size_t i) const { return Get(At(i), 2); }
    unsigned Perm(size_t i) const { return Get(At(i) + 2, 2) & 7; }
    void SetPerm(size_t i, unsigned perm)
    {
        FBytes[At(i) + 2] = static_cast<char>(perm & 7);
        FBytes[At(i) + 3] = 0;
    }
    // The first entry of 'tag', Count() when there is none.
    size_t Find(unsigned tag) const
    {
        size_t i = 0;
        while (i < Count() && Tag(i) != tag)
            ++i;
        return i;
    }

private:
    static size_t At(size_t i) { return sizeof(posix_acl_xattr_header) + i * sizeof(posix_acl_xattr_entry); }
    unsigned Get(size_t at, size_t bytes) const
    {
        unsigned v = 0;
        for (size_t b = bytes; b-- > 0;)
            v = v << 8 | static_cast<unsigned char>(FBytes[at + b]);
        return v;
    }
    std::string& FBytes;
};

// What a file made with the mode 0666 gets from a folder's default list, as the system gives it: the
// mode, and in 'list' the access list (cleared when the mode says it all). Without a default list
// the mask decides.
mode_t NewFileAccess(std::string& list, mode_t umask)
{
    List l(list);
    if (!l.WellFormed()) {
        list.clear();
        return 0666 & ~umask;
    }
    // The mask where there is one, else the owning group's entry, stands for the group bits.
    size_t group = l.Find(ACL_MASK);
    if (group == l.Count())
        group = l.Find(ACL_GROUP_OBJ);
    if (group == l.Count()) {
        list.clear();
        return 0666 & ~umask;
    }
    mode_t mode = 0666;
    bool extended = false;
    for (size_t i = 0; i < l.Count(); ++i) {
        switch (l.Tag(i)) {
        case ACL_USER_OBJ:
            l.SetPerm(i, l.Perm(i) & mode >> 6);
            mode = (mode & ~mode_t(0700)) | l.Perm(i) << 6;
            break;
        case ACL_OTHER:
            l.SetPerm(i, l.Perm(i) & mode);
            mode = (mode & ~mode_t(07)) | l.Perm(i);
            break;
        case ACL_USER:
        case ACL_GROUP:
        case ACL_MASK:
            extended = true;
            break;
        }
    }
    l.SetPerm(group, l.Perm(group) & mode >> 3);
    mode = (mode & ~mode_t(070)) | l.Perm(group) << 3;
    if (!extended)
        list.clear();
    return mode;
}

// Group bits that give no more than 'list' gave the owning group once its named entries are gone.
mode_t WithoutNamedEntries(mode_t mode, std::string list)
{
    List l(list);
    size_t group = l.Find(ACL_GROUP_OBJ);
    if (group < l.Count())
        mode &= ~mode_t(070) | mode_t(l.Perm(group)) << 3;
    return mode;
}

} // namespace

ImageAccess FindAccess(const std::string& path, const std::string& folder, mode_t umask)
{
    ImageAccess found;
    found.Umask = umask;
    // The list is read between two looks at the file: both the same file, unchanged, or no old image.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat before, after;
        if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
            break;
        std::string list = ReadList(path, AccessList, false);
        if (::lstat(path.c_str(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
            after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            continue;
        found.Replacing = true;
        found.Uid = before.st_uid;
        found.Gid = before.st_gid;
        found.Mode = before.st_mode & 07777;
        if (List(list).WellFormed())
            found.Acl = std::move(list);
        return found;
    }
    found.FolderDefault = ReadList(folder.empty() ? "." : folder, DefaultList, true);
    return found;
}

void GiveAccess(int fd, const ImageAccess& found)
{
    if (!found.Replacing) {
        std::string list = found.FolderDefault;
        mode_t mode = NewFileAccess(list, found.Umask);
        // The file was made private: a list it took from the folder goes, or the one a new file gets replaces it.
        if (!list.empty() && ::fsetxattr(fd, AccessList, list.data(), list.size(), 0) != 0) {
            mode = WithoutNamedEntries(mode, list);
            list.clear();
        }
        if (list.empty())
            ::fremovexattr(fd, AccessList);
        ::fchmod(fd, mode);
        return;
    }
    struct stat own;
    if (::fstat(fd, &own) == 0 && (own.st_uid != found.Uid || own.st_gid != found.Gid) &&
        ::fchown(fd, found.Uid, found.Gid) != 0)
        ::fchown(fd, static_cast<uid_t>(-1), found.Gid); // a group of ours at least
    bool sameOwner = false, sameGroup = false;
    if (::fstat(fd, &own) == 0) {
        sameOwner = own.st_uid == found.Uid;
        sameGroup = own.st_gid == found.Gid;
    }
    mode_t mode = found.Mode;
    if (!sameOwner)
        mode &= ~mode_t(S_ISUID | S_ISGID); // set-id bits go with the owner they were given for only
    if (!sameGroup)
        mode &= ~mode_t(S_ISGID);
    std::string list = found.Acl;
    if (list.empty()) {
        ::fremovexattr(fd, AccessList);
        if (!sameGroup)
            mode = (mode & ~mode_t(070)) | (mode & (mode & 07) << 3); // another group gets no more than everybody had
    } else {
        // The named entries and the mask stay as they were; the owning group's entry is the one
        // that now names another group.
        List l(list);
        size_t group = l.Find(ACL_GROUP_OBJ), other = l.Find(ACL_OTHER);
        if (!sameGroup && group < l.Count() && other < l.Count())
            l.SetPerm(group, l.Perm(group) & l.Perm(other));
        if (::fsetxattr(fd, AccessList, list.data(), list.size(), 0) != 0) {
            ::fremovexattr(fd, AccessList);
            mode = WithoutNamedEntries(mode, list);
        }
    }
    ::fchmod(fd, mode);
}

} // namespace iso
