// Native side of what jobs left beside their outputs: no lock outlives a process here, so no file
// counts as in use by another job and none is removed as left behind. What a file holds is judged as
// everywhere.
#include "rtl/TempLeftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TempFileInUse(const WideString&) { return false; }

TTempContent JudgeOpenFd(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return TTempContent::Foreign;
    struct {
        int fd;
        bool ReadAt(uint64_t pos, void* buf, size_t n) { return pread(fd, buf, n, off_t(pos)) == ssize_t(n); }
    } source{fd};
    return zipformat::JudgeSfxContent(source, uint64_t(st.st_size));
}

TTempContent TempFileContent(const WideString& fileName)
{
    const int fd = open(WideToUtf8(fileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TTempContent::Foreign;
    const TTempContent content = JudgeOpenFd(fd);
    close(fd);
    return content;
}

bool LeftOutOfArchives(const WideString& fileName)
{
    const size_t k = fileName.find_last_of(u'/');
    return k != WideString::npos && IsTempFileName(std::u16string_view(fileName).substr(k + 1)) &&
           TempFileContent(fileName) != TTempContent::Foreign;
}

bool RemoveLeftTempFile(const WideString&) { return false; }

void RemoveLeftTempFiles(const WideString&) {}
