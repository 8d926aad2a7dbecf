// Packs a folder with the engine core as Dorvane asks for it: dzpack ARCHIVE LEVEL THREADS FOLDER.
// Prints the wall time, the callbacks seen and the peak memory (max RSS) of the process.
#include "engine/ZipEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {
long g_calls = 0;
bool g_failed = false; // a failed run says so in a coded message
int32_t Callback(void*, TZipCallbackRecord* r)
{
    ++g_calls;
    if ((r->ActionCode & DZ_ACTION_MASK) == caMessage && r->Arg1 != 0) {
        std::fprintf(stderr, "engine: %s\n", r->MsgP);
        g_failed = true;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: dzpack ARCHIVE LEVEL THREADS FOLDER\n");
        return 2;
    }
    if (chdir(argv[4]) != 0)
        return 2;
    TFileSpecRecord spec{};
    spec.FileSpec = const_cast<char*>("*.*");
    spec.Recurse = DZ_SPEC_TRUE;
    TZipCommandRecord rec{};
    rec.Version = rec.Version2 = DZ_RECORD_VERSION;
    rec.Check = DZ_COMMAND_CHECK;
    rec.Callback = Callback;
    rec.Quiet = DZ_TRUE;
    rec.Level = std::atoi(argv[2]);
    rec.AddHidden = DZ_TRUE;
    rec.NoDirEntries = DZ_TRUE;
    rec.Recurse = DZ_TRUE;
    rec.SpecCount = 1;
    rec.Specs = &spec;
    rec.ArchiveName = argv[1];
    dzeng::Tuning t;
    t.Threads = std::atoi(argv[3]);
    auto t0 = std::chrono::steady_clock::now();
    int32_t r = dzeng::ZipExec(&rec, t);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("result %d wall %.2f s peak %.1f MB callbacks %ld\n", r, s, ru.ru_maxrss / 1024.0, g_calls);
    return r >= 0 && !g_failed ? 0 : 1;
}
