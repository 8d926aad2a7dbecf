// The self-extractor's portable core: finding the header behind the stub's own image, reading the
// archive part's directory with every check a hostile archive calls for, and extracting it.
// No Windows calls here: the Windows side gives the byte source, the target folder and the name decoder.
#pragma once

#include "zipformat/SFXInterface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sfx {

// Positional reads of the self-extracting file; safe to call from several threads at once.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual uint64_t Size() const = 0;
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) = 0; // false on a short read
};

// A byte source over memory (tests, fuzzing).
class MemorySource : public IByteSource {
public:
    MemorySource(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)), FSize(size) {}
    uint64_t Size() const override { return FSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    const uint8_t* FData;
    uint64_t FSize;
};

// What the header tells the stub; the texts are the header's bytes (system ANSI code page).
struct SfxSettings {
    TSFXOptions Options = 0;
    TSFXOverwriteMode OverwriteMode = somAsk;
    uint32_t MessageFlags = 0;
    std::string DialogTitle, DefaultExtractPath, CommandLine, FallbackExtractPath, Message;
    uint64_t HeaderOffset = 0; // where the header starts: the end of the stub's image
    uint64_t ArchiveStart = 0; // the first byte behind the trailer (and a detached record)
    uint64_t ArchiveEnd = 0;   // the file's end, or where its certificate table starts when it is signed
    bool Detached = false;
    std::string DetachedName, DetachedExt; // the detached archive's file name parts
};

// The end of a PE image on disk: the end of the last section's raw data. 0 when not an executable.
uint64_t PEImageEnd(IByteSource& source);
// Where the certificate table of a signed executable starts: it stands behind the image and runs to
// the end of the file. 0 when there is none.
uint64_t PECertificateStart(IByteSource& source);
// Reads the header that stands at offset (both signatures and the size checked). False with a reason.
bool ReadSfxHeader(IByteSource& source, uint64_t offset, SfxSettings& settings, std::string& error);

// Name bytes of an entry without the UTF-8 flag (the OEM code page) to UTF-8.
using NameDecoder = std::string (*)(const std::string&);
std::string Cp437ToUtf8(const std::string& bytes);

// Turns an entry name into a relative path below the extraction folder: '/' separated, no empty,
// "." or ".." parts. False for absolute names, drive letters, UNC names, "..", device names and
// control characters, with either separator.
bool MakeSafeRelativePath(const std::string& name, std::string& relative);

struct ZipEntry {
    std::string Path; // safe relative path, UTF-8, '/' separated
    bool IsDir = false;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint32_t Crc = 0;
    uint64_t CompressedSize = 0;
    uint64_t Size = 0;
    uint64_t DataOffset = 0; // in the file, behind the local header
    uint16_t DosTime = 0, DosDate = 0;
    int64_t UnixTime = -1; // from an extended timestamp field, when there is one
    uint32_t Attributes = 0; // DOS attributes when the entry was made on a DOS-like system
};

struct ZipDirectory {
    std::vector<ZipEntry> Entries;
    uint64_t TotalSize = 0; // of all files
};

// Reads and checks the directory of the archive that lies in [archiveStart, archiveEnd). Other data
// may follow its end record (a code signature, a stray byte): the record is searched for.
bool ReadZipDirectory(IByteSource& source, uint64_t archiveStart, uint64_t archiveEnd, NameDecoder decoder,
                      ZipDirectory& dir, std::string& error);
// The same up to the end of the file.
inline bool ReadZipDirectory(IByteSource& source, uint64_t archiveStart, NameDecoder decoder, ZipDirectory& dir,
                             std::string& error)
{
    return ReadZipDirectory(source, archiveStart, source.Size(), decoder, dir, error);
}

// The extraction folder, as the extractor sees it. Paths are relative, '/' separated, UTF-8.
class IOutFile {
public:
    virtual ~IOutFile() = default;
    virtual bool Write(const void* data, size_t count) = 0;
    // Sets time and attributes and puts the file in place; false when that fails.
    virtual bool Finish(const ZipEntry& entry) = 0;
    virtual void Discard() = 0; // removes what was written (a replacing file leaves the old one)
};

class ITargetFolder {
public:
    virtual ~ITargetFolder() = default;
    enum class Made { Created, Existed, Failed };
    virtual Made MakeDir(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // A new file; null with exists set when the name is taken.
    virtual std::unique_ptr<IOutFile> CreateNew(const std::string& path, bool& exists) = 0;
    // A file that replaces an existing one only once it is complete.
    virtual std::unique_ptr<IOutFile> CreateReplacing(const std::string& path) = 0;
    virtual bool RemoveFile(const std::string& path) = 0;
    virtual bool RemoveDir(const std::string& path) = 0;
    virtual std::string LastError() = 0; // the system's reason for the last failure of this thread
};

struct ExtractOptions {
    TSFXOverwriteMode OverwriteMode = somOverwrite;
    bool CreateEmptyDirs = true;
    unsigned Threads = 0; // 0: one per processor (at most 4)
    std::vector<uint8_t> Selected; // empty: every entry; else non-zero for each one to extract
    // somAsk: asked once per existing file, from one thread at a time; true to overwrite.
    std::function<bool(const std::string& path)> AskOverwrite;
};

// The platform's threads: work runs on count threads at once; returns when every one has ended.
void RunInParallel(unsigned count, const std::function<void()>& work);
unsigned ProcessorCount();

// The platform's own lock, for std::lock_guard; it never throws.
class PlatformLock {
public:
    PlatformLock();
    ~PlatformLock();
    PlatformLock(const PlatformLock&) = delete;
    PlatformLock& operator=(const PlatformLock&) = delete;
    void lock();
    void unlock();

private:
    void* FState = nullptr;
};

class Extractor {
public:
    // Extracts the directory's entries. False with a plain reason on failure or cancellation;
    // Undo removes what this run created.
    bool Run(IByteSource& source, const ZipDirectory& dir, ITargetFolder& target, const ExtractOptions& options,
             std::string& error);
    void Undo(ITargetFolder& target);

    void Cancel() { FCancel = true; }
    bool Cancelled() const { return FCancel; }
    uint64_t BytesDone() const { return FDone; }
    const std::vector<std::string>& CreatedFiles() const { return FCreatedFiles; }

private:
    bool MakeParents(ITargetFolder& target, const std::string& path, std::string& error);
    struct Buffers;
    bool ExtractOne(IByteSource& source, const ZipEntry& entry, ITargetFolder& target, const ExtractOptions& options,
                    Buffers& buf, std::string& error);
    void Fail(const std::string& error);

    std::atomic<bool> FCancel{false};
    std::atomic<bool> FFailed{false};
    std::atomic<uint64_t> FDone{0};
    PlatformLock FLock; // guards the lists below, the first error and the overwrite question
    std::string FError;
    std::vector<std::string> FCreatedFiles, FCreatedDirs;
};

} // namespace sfx
