// The extraction folder on the native side (tests, fuzzing, benchmark).
#pragma once

#include "sfxstub/core/SfxCore.h"

namespace sfx {

// Paths are taken relative to the root, and Full joins them without looking for "..". They must
// therefore have passed MakeSafeRelativePath, as the ones in ZipEntry::Path have. An empty root
// would make them absolute.
class PosixTarget : public ITargetFolder {
public:
    explicit PosixTarget(std::string root) : FRoot(std::move(root)) {}
    Made MakeDir(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    std::unique_ptr<IOutFile> CreateNew(const std::string& path, bool& exists) override;
    std::unique_ptr<IOutFile> CreateReplacing(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    bool RemoveDir(const std::string& path) override;
    std::string LastError() override;

private:
    std::string Full(const std::string& path) const { return FRoot + "/" + path; }
    std::string FRoot;
};

// Positional reads of a file (pread).
class PosixFileSource : public IByteSource {
public:
    // A failed open is not reported here: the descriptor stays -1 and the size 0, so callers have
    // to ask IsOpen before reading.
    explicit PosixFileSource(const std::string& name);
    ~PosixFileSource() override;
    bool IsOpen() const { return FFd >= 0; }
    uint64_t Size() const override { return FSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    int FFd = -1;
    uint64_t FSize = 0;
};

} // namespace sfx
