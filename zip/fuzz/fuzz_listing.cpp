// The directory listing reads whatever file it is given: any bytes must end in a listing,
// a warning or an error, never in a crash or a read outside what was read.
#include "zip/ZMWrkr.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string name = "/tmp/fuzz_listing_" + std::to_string(getpid()) + ".zip";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    TZMWorker w(nullptr);
    w.Unattended = true;
    size_t seen = 0;
    w.Events.OnNewName = [&](TCustomZipMaster*, int32_t, const ZipDirEntry& e) { seen += e.FileName.size(); };
    w.Events.OnMessage = [&](TCustomZipMaster*, int32_t, const AnsiString& m) { seen += m.size(); };
    w.UseDirOnlyEntries = (size & 1) != 0;
    w.CodePage = static_cast<CodePageOpts>(size % 3);
    w.SetActive(true);
    w.SetZipFileName(name);
    return 0;
}
