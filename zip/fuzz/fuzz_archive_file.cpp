// The component's two readers of a file a user names, on arbitrary contents: the archive probe
// must answer with a consistent set of flags, the directory listing with a listing, a warning or
// an error, never with a crash or a read outside what was read. (The shared end-record search and
// directory walk under them are fuzzed on their own in zipformat/.)
#include "zip/ZMUtils.h"
#include "zip/ZMWrkr.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void Probe(const std::string& path)
{
    const TArchiveProbeFlags flags = ProbeArchiveFile(path);
    if (flags < 0 && flags != apfOpenFailed && flags != apfException)
        __builtin_trap();
    if (flags >= 0 && (flags > 0xFF || __builtin_popcount(static_cast<unsigned>(flags) & 0x0F) > 1))
        __builtin_trap(); // at most one kind of first bytes
    if (flags >= 0 && (flags & apfLocalAtCentral) && !(flags & apfCentralAtOffset))
        __builtin_trap(); // a local header is only reached through a central header
}

void List(const std::string& path, size_t size)
{
    TZMWorker w(nullptr);
    w.Unattended = true;
    size_t seen = 0;
    w.Events.OnNewName = [&](TCustomZipMaster*, int32_t, const ZipDirEntry& e) { seen += e.FileName.size(); };
    w.Events.OnMessage = [&](TCustomZipMaster*, int32_t, const AnsiString& m) { seen += m.size(); };
    w.UseDirOnlyEntries = (size & 1) != 0;
    w.CodePage = static_cast<CodePageOpts>(size % 3);
    w.SetActive(true);
    w.SetZipFileName(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_archive_file_" + std::to_string(getpid()) + ".zip";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    Probe(path);
    List(path, size);
    std::remove(path.c_str()); // nothing left behind when the run is cut off
    return 0;
}
