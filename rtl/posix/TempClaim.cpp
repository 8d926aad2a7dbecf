// Native side of our temporary files' claims: the file is created exclusively and kept open.
#include "rtl/TempLeftovers.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// What an open file holds (TempLeftovers.cpp).
TTempContent JudgeOpenFd(int fd);

namespace {

// The files our Shared claims hold, by identity (the process's one copy of this code sees them all).
using TFileKey = std::pair<dev_t, ino_t>;
std::mutex heldLock;
std::multiset<TFileKey> held;

// The key comes from the open descriptor, so renaming or unlinking the file doesn't change it; on
// false, key is left as it was.
bool KeyOf(int fd, TFileKey& key)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    key = {st.st_dev, st.st_ino};
    return true;
}

} // namespace

bool HeldClaimFile(Platform::THandle handle)
{
    TFileKey key;
    if (!KeyOf(int(handle), key))
        return false;
    std::lock_guard<std::mutex> guard(heldLock);
    return held.count(key) != 0;
}

// Closes the descriptor but keeps FName and FLock, so a claim let go this way can still be moved
// or deleted by name. The key must be read while the descriptor is open, and the entry goes before
// close, after which the system may give the inode to another file.
void TTempClaim::CloseFile()
{
    TFileKey key;
    if (FMark && KeyOf(int(FFile), key)) {
        std::lock_guard<std::mutex> guard(heldLock);
        // Erasing through the iterator drops one entry; erasing by key would drop every equal one.
        if (auto it = held.find(key); it != held.end())
            held.erase(it);
    }
    FMark = 0;
    if (FFile != -1)
        close(int(FFile));
    FFile = -1;
}

bool TTempClaim::Claim(const WideString& beside, TTempUse use)
{
    Release();
    const size_t k = beside.find_last_of(u'/');
    if (k == WideString::npos) {
        errno = EINVAL;
        return false;
    }
    // At least PATH_MAX - 1 units are allowed, and more only if beside is itself longer.
    const size_t limit = std::max<size_t>(beside.size(), PATH_MAX - 1);
    for (uint32_t n = 1; n < 100000; ++n) {
        const WideString name = beside.substr(0, k + 1) + TempFileName(n);
        if (name.size() > limit) {
            errno = ENAMETOOLONG;
            return false;
        }
        // With O_EXCL a name already taken, even by a dangling link, fails with EEXIST and the
        // next number is tried; any other error ends the search with errno telling why.
        const int fd = open(WideToUtf8(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FName = name;
            FLock = 1;
            FFile = fd;
            FUse = use;
            TFileKey key;
            if (use == TTempUse::Shared && KeyOf(fd, key)) {
                std::lock_guard<std::mutex> guard(heldLock);
                held.insert(key);
                FMark = 1;
            }
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// The duplicate shares its file position with FFile but is closed separately, so it outlasts
// CloseFile.
Platform::THandle TTempClaim::NewHandle() const
{
    return FFile == -1 ? Platform::InvalidHandle : Platform::THandle(fcntl(int(FFile), F_DUPFD_CLOEXEC, 0));
}

void TTempClaim::LetGo()
{
    if (FUse == TTempUse::Shared)
        CloseFile();
}

// The data is flushed before the rename, so the target's name doesn't come to stand for unwritten
// contents after a crash. After LetGo the file is reopened by name for this. On failure the claim
// stays, and DeleteAndRelease can still remove the file.
bool TTempClaim::MoveOver(const WideString& target, const Platform::TBeforeMove& beforeMove)
{
    if (!FLock)
        return false;
    const int fd = FFile != -1 ? int(FFile) : open(WideToUtf8(FName).c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd != -1 && fsync(fd) == 0;
    if (fd != -1 && fd != FFile)
        close(fd);
    if (!synced || Platform::FileReplaceKeeping(FName, target, beforeMove) != Platform::TReplaced::Done)
        return false;
    Release();
    return true;
}

bool TTempClaim::DeleteAndRelease()
{
    if (!FLock)
        return false;
    // A file already missing counts as gone. The claim is given up even if the unlink fails.
    const bool gone = unlink(WideToUtf8(FName).c_str()) == 0 || errno == ENOENT;
    Release();
    return gone;
}

void TTempClaim::Release()
{
    CloseFile();
    FLock = 0;
}

void SetTempLockSpace(const WideString&) {}

TTempContent TTempClaim::Content() const { return FFile != -1 ? JudgeOpenFd(int(FFile)) : TempFileContent(FName); }
