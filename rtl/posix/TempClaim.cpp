// Native side of our temporary files' claims: the file is created exclusively; no lock outlives a
// process here, so no file counts as in use by another job and none is removed as left behind.
#include "rtl/TempName.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

bool TTempClaim::Claim(const WideString& beside)
{
    Release();
    const size_t k = beside.find_last_of(u'/');
    if (k == WideString::npos)
        return false;
    const size_t limit = std::max<size_t>(beside.size(), PATH_MAX - 1);
    for (uint32_t n = 1; n < 100000; ++n) {
        const WideString name = beside.substr(0, k + 1) + TempFileName(n);
        if (name.size() > limit)
            return false;
        const int fd = open(WideToUtf8(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            FName = name;
            FLock = 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool TTempClaim::DeleteAndRelease()
{
    if (!FLock)
        return false;
    const bool gone = unlink(WideToUtf8(FName).c_str()) == 0 || errno == ENOENT;
    Release();
    return gone;
}

void TTempClaim::Release() { FLock = 0; }

bool TempFileInUse(const WideString&) { return false; }

bool RemoveLeftTempFile(const WideString&, const std::function<bool(const WideString&)>&) { return false; }
