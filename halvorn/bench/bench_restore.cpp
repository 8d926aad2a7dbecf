// Restoring menu data from a large stand-alone executable, beside a plain copy of the same bytes.
//   halvorn_bench make <file> <bytes>            writes a stand-alone executable of that size
//   halvorn_bench restore <source> <target>      the restore, as the program does it
//   halvorn_bench copy <source> <target>         a plain read/write loop over the same bytes, flushed
//                                                as the restore flushes its copy
// Each run prints its seconds and the process's peak resident memory.
#include "halvorn/Convert.h"
#include "halvorn/Locator.h"

#include "rtl/Classes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kStub = 1 << 20;
constexpr int64_t kTail = 1000;

bool WriteAt(int fd, const void* p, size_t n, off_t at)
{
    auto* b = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, b, n, at);
        if (w <= 0)
            return false;
        b += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Stub of random bytes, menu data of stretches of zeros (left sparse) between 4 MiB random blocks,
// trailer in the new form, a short tail.
int Make(const char* name, int64_t total)
{
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 1;
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block((4 << 20) / 8);
    auto fill = [&] {
        for (auto& v : block)
            v = rng();
    };
    const int64_t marker = total - kTail - 10;
    const int64_t dataEnd = marker - 4;
    fill();
    bool ok = WriteAt(fd, block.data(), kStub, 0);
    ok = ok && WriteAt(fd, "QNTDataFile", 11, kStub);
    for (int64_t at = kStub + (16 << 20); ok && at + (4 << 20) <= dataEnd; at += 32 << 20) {
        fill();
        ok = WriteAt(fd, block.data(), 4 << 20, at);
    }
    const int32_t v = static_cast<int32_t>(marker + 10 - kStub);
    char trailer[4 + 10 + kTail];
    std::memcpy(trailer, &v, 4); // little-endian host
    std::memcpy(trailer + 4, "NEW-SAFLAG", 10);
    std::memset(trailer + 14, 'T', kTail);
    ok = ok && WriteAt(fd, trailer, sizeof trailer, dataEnd);
    ::close(fd);
    return ok ? 0 : 1;
}

long PeakKiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

int Copy(const char* from, const char* to)
{
    // The same bytes the restore copies, found the same way, then a plain 1 MiB loop and a flush:
    // the restore's file is on the disk when it ends, so this one is too.
    int64_t offset = 0, size = 0;
    {
        TFileStream s(std::string(from), fmOpenRead);
        if (!FindEmbeddedData(s, offset, size))
            return 1;
    }
    int in = ::open(from, O_RDONLY), out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::lseek(in, offset, SEEK_SET) != offset)
        return 1;
    std::vector<char> buf(1 << 20);
    while (size > 0) {
        ssize_t n = ::read(in, buf.data(), static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
        if (n <= 0 || ::write(out, buf.data(), static_cast<size_t>(n)) != n)
            return 1;
        size -= n;
    }
    const bool flushed = ::fsync(out) == 0;
    ::close(in);
    ::close(out);
    return flushed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], std::atoll(argv[3]));
    if (argc != 4)
        return 2;
    const auto t0 = std::chrono::steady_clock::now();
    int rc;
    if (std::strcmp(argv[1], "restore") == 0)
        rc = RestoreMenuData(Utf8ToWide(argv[2]), Utf8ToWide(argv[3])) == TConvertResult::crConverted ? 0 : 1;
    else if (std::strcmp(argv[1], "copy") == 0)
        rc = Copy(argv[2], argv[3]);
    else
        return 2;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-8s %7.3f s  peak %ld KiB%s\n", argv[1], s, PeakKiB(), rc ? "  FAILED" : "");
    return rc;
}
