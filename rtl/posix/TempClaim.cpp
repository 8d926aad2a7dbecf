// Native side of our temporary files' claims: the file is created exclusively and kept open.
#include "rtl/TempLeftovers.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What an open file holds (TempLeftovers.cpp).
TTempContent JudgeOpenFd(int fd);

bool TTempClaim::Claim(const WideString& beside, TTempUse use)
{
    Release();
    const size_t k = beside.find_last_of(u'/');
    if (k == WideString::npos) {
        errno = EINVAL;
        return false;
    }
    const size_t limit = std::max<size_t>(beside.size(), PATH_MAX - 1);
    for (uint32_t n = 1; n < 100000; ++n) {
        const WideString name = beside.substr(0, k + 1) + TempFileName(n);
        if (name.size() > limit) {
            errno = ENAMETOOLONG;
            return false;
        }
        const int fd = open(WideToUtf8(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FName = name;
            FLock = 1;
            FFile = fd;
            FUse = use;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

Platform::THandle TTempClaim::NewHandle() const
{
    return FFile == -1 ? Platform::InvalidHandle : Platform::THandle(fcntl(int(FFile), F_DUPFD_CLOEXEC, 0));
}

void TTempClaim::LetGo()
{
    if (FFile != -1 && FUse == TTempUse::Shared)
        close(int(FFile));
    if (FUse == TTempUse::Shared)
        FFile = -1;
}

bool TTempClaim::MoveOver(const WideString& target, const std::function<void()>& beforeMove)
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
    const bool gone = unlink(WideToUtf8(FName).c_str()) == 0 || errno == ENOENT;
    Release();
    return gone;
}

void TTempClaim::Release()
{
    if (FFile != -1)
        close(int(FFile));
    FFile = -1;
    FLock = 0;
}

void SetTempLockSpace(const WideString&) {}

TTempContent TTempClaim::Content() const { return FFile != -1 ? JudgeOpenFd(int(FFile)) : TempFileContent(FName); }
