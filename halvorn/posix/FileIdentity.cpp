// Native side: device and inode number.
#include "halvorn/FileIdentity.h"

#include <sys/stat.h>

namespace {

// Inode numbers repeat between file systems, so two files count as the same only when the device
// matches as well.
TFileIdentity FromStat(const struct stat& st)
{
    TFileIdentity id;
    id.Volume = static_cast<uint64_t>(st.st_dev);
    id.Index = static_cast<uint64_t>(st.st_ino);
    return id;
}

} // namespace

bool GetFileIdentity(Platform::THandle handle, TFileIdentity& identity)
{
    struct stat st;
    if (handle == Platform::InvalidHandle || ::fstat(static_cast<int>(handle), &st) != 0)
        return false;
    identity = FromStat(st);
    return true;
}

bool GetFileIdentity(const WideString& name, TFileIdentity& identity)
{
    struct stat st;
    // stat follows symbolic links, so a link gets the identity of the file it leads to.
    if (name.empty() || ::stat(WideToUtf8(name).c_str(), &st) != 0)
        return false;
    // Set only on success; a failed lookup leaves identity untouched.
    identity = FromStat(st);
    return true;
}
