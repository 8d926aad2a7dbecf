// The archive probe on arbitrary file contents.
#include "zip/ZMUtils.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
const std::string& ProbePath()
{
    static const std::string path = "/tmp/fuzz_probe_" + std::to_string(getpid()) + ".bin";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = ProbePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    TArchiveProbeFlags flags = ProbeArchiveFile(path);
    std::remove(path.c_str()); // nothing left behind when the run is cut off
    if (flags < 0 && flags != apfOpenFailed && flags != apfException)
        __builtin_trap();
    if (flags >= 0 && (flags > 0xFF || __builtin_popcount(static_cast<unsigned>(flags) & 0x0F) > 1))
        __builtin_trap(); // at most one kind of first bytes
    if (flags >= 0 && (flags & apfLocalAtCentral) && !(flags & apfCentralAtOffset))
        __builtin_trap(); // a local header is only reached through a central header
    return 0;
}
