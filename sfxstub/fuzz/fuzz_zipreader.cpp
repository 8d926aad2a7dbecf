// The stub reads archives that anyone can hand it: header, directory and extraction (into memory).
#include "sfxstub/core/SfxCore.h"

#include <map>

namespace {

// A target that keeps nothing: each folder counts as created and no file exists beforehand, so
// extraction runs without touching the disk.
class MemoryFolder : public sfx::ITargetFolder {
public:
    class File : public sfx::IOutFile {
    public:
        // Adds up the bytes instead of storing them and fails once a file reaches 64 MiB, which
        // limits the time and work one input can cost.
        bool Write(const void*, size_t count) override { return (FSize += count) < (64u << 20); }
        bool Finish(const sfx::ZipEntry&) override { return true; }
        void Discard() override {}
        size_t FSize = 0;
    };
    Made MakeDir(const std::string&) override { return Made::Created; }
    bool FileExists(const std::string&) override { return false; }
    std::unique_ptr<sfx::IOutFile> CreateNew(const std::string&, bool& exists) override
    {
        exists = false;
        return std::make_unique<File>();
    }
    std::unique_ptr<sfx::IOutFile> CreateReplacing(const std::string&) override { return std::make_unique<File>(); }
    bool RemoveFile(const std::string&) override { return true; }
    bool RemoveDir(const std::string&) override { return true; }
    std::string LastError() override { return "full"; }
};

} // namespace

// An input without a valid header is still tried as a bare archive from 0 to size, so the
// directory reader is reached without a matching PE image in front. Errors are an expected result
// and are dropped; only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sfx::MemorySource source(data, size);
    sfx::SfxSettings settings;
    std::string error;
    uint64_t start = 0, end = size;
    if (sfx::ReadSfxHeader(source, sfx::PEImageEnd(source), settings, error)) {
        start = settings.ArchiveStart;
        end = settings.ArchiveEnd;
    }
    sfx::ZipDirectory dir;
    if (!sfx::ReadZipDirectory(source, start, end, nullptr, dir, error))
        return 0;
    MemoryFolder folder;
    sfx::Extractor extractor;
    sfx::ExtractOptions options;
    options.Threads = 1;
    extractor.Run(source, dir, folder, options, error);
    return 0;
}
