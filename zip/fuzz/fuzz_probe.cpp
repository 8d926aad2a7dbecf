// The archive probe on arbitrary file contents.
#include "zip/ZMUtils.h"

#include <cstdio>
#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_probe_" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    TArchiveProbeFlags flags = ProbeArchiveFile(path);
    if (flags < 0 && flags != apfOpenFailed && flags != apfException)
        __builtin_trap();
    return 0;
}
