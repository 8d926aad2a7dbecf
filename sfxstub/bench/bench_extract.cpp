// Extracts a zip archive with the stub's core: bench_sfx_extract ARCHIVE FOLDER [THREADS]
#include "sfxstub/posix/PosixTarget.h"

#include <cstdio>
#include <cstdlib>

// Extracts a whole archive from the command line through the stub's own reader and Extractor,
// overwriting existing files without asking. The exit status is 2 for missing arguments, 1 when
// opening, reading or extracting fails, and 0 on success.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s archive folder [threads]\n", argv[0]);
        return 2;
    }
    sfx::PosixFileSource source(argv[1]);
    if (!source.IsOpen()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    sfx::ZipDirectory dir;
    std::string error;
    if (!sfx::ReadZipDirectory(source, 0, nullptr, dir, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    sfx::PosixTarget target(argv[2]);
    sfx::ExtractOptions options;
    options.OverwriteMode = somOverwrite;
    // A missing or non-numeric count becomes 0, which leaves the number of threads to Extractor.
    options.Threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    sfx::Extractor extractor;
    if (!extractor.Run(source, dir, target, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
