// One add as the engine runs it: the request, the archive there already, the files found, and the
// pipeline that compresses them on worker threads while the calling thread writes them in order.
// Its parts: Run.cpp (the course of a run and its callbacks), OldArchive.cpp, Gather.cpp (the folder
// walk), Pipeline.cpp (compression and writing) and Records.cpp (the bytes of each record).
#pragma once

#include "engine/Abort.h"
#include "engine/EnginePlatform.h"
#include "engine/ZipEngine.h"

#include "rtl/TempName.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dzeng {

constexpr uint64_t kZipLimit = 0xFFFFFFFFull; // no Zip64: sizes and offsets stay below this
constexpr size_t kDictSize = 32768;
// A free slot keeps buffers up to this size for the next piece.
constexpr size_t kKeepSlotBytes = 64 * 1024;

struct Failure {
    int32_t Code;     // message code, 0 for none
    std::string Text; // message (UTF-8)
    int32_t Result;   // what the run returns
};

// ---- existing archive --------------------------------------------------------------------------------------
struct OldEntry {
    std::string Name;             // as stored (bytes)
    std::vector<uint8_t> Central; // whole central header
    uint64_t Offset = 0;          // of its local header in the file
    uint64_t Length = 0;          // local header, data and descriptor
    bool Keep = true;
    uint32_t DosTime = 0;
};

struct OldArchive {
    bool Exists = false;
    uint64_t PrefixLength = 0; // bytes kept as they are in front of the entries (stub, header)
    // An end record that lists no entry: the entries are written in the file itself, from where its
    // directory would start (PrefixLength), as a job's self-extractor waits for them.
    bool Empty = false;
    std::vector<OldEntry> Entries;
    std::string Comment;
};
// ---- items to add ------------------------------------------------------------------------------------------
struct Item {
    std::string DiskPath;
    std::string Name; // stored name (UTF-8, '/')
    bool IsDir = false;
    uint64_t Size = 0;
    uint32_t DosTime = 0;
    uint32_t Attributes = 0;
    bool Deflate = false;
    size_t FirstTask = 0, TaskCount = 0;
};

struct Task {
    size_t ItemIndex;
    uint64_t Offset;
    size_t Length;
    bool Last;
};

struct Slot {
    size_t TaskIndex = SIZE_MAX;
    bool Ready = false;
    std::vector<uint8_t> In, Out;
    uint32_t Crc = 0;
    size_t InLength = 0;
    bool Stored = false; // a single-piece item that deflate would enlarge
    int32_t ErrCode = 0;
    std::string ErrText;
};

// Buffered writer of the temporary file with patches of already written bytes.
class Output {
public:
    Output(File& f, uint64_t start) : f_(f), pos_(start), bufStart_(start) { buf_.reserve(kBuf); }
    bool Write(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (buf_.size() + n > kBuf && !Flush())
            return false;
        if (n >= kBuf) {
            if (!f_.WriteAt(pos_, p, n))
                return false;
            pos_ += n;
            bufStart_ = pos_;
            return true;
        }
        buf_.insert(buf_.end(), p, p + n);
        pos_ += n;
        return true;
    }
    bool Patch(uint64_t at, const void* data, size_t n)
    {
        if (at >= bufStart_) {
            std::memcpy(buf_.data() + (at - bufStart_), data, n);
            return true;
        }
        return f_.WriteAt(at, data, n);
    }
    bool Flush()
    {
        if (!buf_.empty() && !f_.WriteAt(bufStart_, buf_.data(), buf_.size()))
            return false;
        buf_.clear();
        bufStart_ = pos_;
        return true;
    }
    uint64_t Pos() const { return pos_; }

private:
    static constexpr size_t kBuf = 1u << 20;
    File& f_;
    std::vector<uint8_t> buf_;
    uint64_t pos_ = 0, bufStart_ = 0;
};
class Run {
public:
    Run(TZipCommandRecord* rec, const Tuning& t) : rec_(rec), tuning_(t) {}
    ~Run()
    {
        if (z1Ready_)
            deflateEnd(&z1_);
    }
    int32_t Execute();

private:
    // Callbacks: false when the component asked the run to end (result_ holds the answer).
    bool Call(int action, int32_t arg1, const std::string& text, int64_t size, TZipCallbackRecord* out = nullptr,
              const std::string* text2 = nullptr);
    bool Message(int32_t code, const std::string& text) { return Call(caMessage, code, text, 0); }
    [[noreturn]] void Fail(int32_t code, const std::string& text) { throw Failure{code, text, 0}; }
    bool Stopped() const { return stop_.load() || abort_.Flag.load(); }

    void CheckRequest();
    void ReadOldArchive();
    void Gather();
    void AddSpec(const std::string& spec, bool recurse);
    // True when the folder holds nothing at all.
    bool Walk(const std::string& dir, const std::string& rel, const std::string& pattern, bool recurse);
    void AddFile(const std::string& disk, const std::string& rel, const FileInfo& fi);
    bool Excluded(const std::string& rel, const std::string& name) const;
    bool StoreBySuffix(const std::string& name) const;
    void AskNames();
    void PlanTasks();
    void WriteArchive();
    void CopyRange(File& in, uint64_t from, uint64_t length);
    void Worker();
    void Compress(Slot& s, z_stream& z, bool& zReady, File& in, size_t& openItem);
    void WriteItem(size_t index);
    Slot& WaitSlot(size_t task);
    void ReleaseSlot(size_t task);
    bool MayTake(size_t task) const;
    // Large files are compressed in pieces of this size.
    size_t ChunkBytes() const { return std::max<size_t>(tuning_.ChunkSize, 64 * 1024); }
    void StopWorkers();
    void WriteCentral();

    TZipCommandRecord* rec_;
    Tuning tuning_;
    AbortRegistration abort_;
    std::atomic<bool> stop_{false};
    int32_t result_ = 0; // the answer that ended the run early

    std::string archive_, temp_, base_;
    FileId archiveId_, tempId_;
    bool archiveClaimed_ = false;   // the archive is the file a Shared claim of this process holds
    TTempClaim tempClaim_;          // the temporary file's name, ours until it replaces the archive or is deleted
    // The archive there, held without sharing deletion but for the instant of its replacing: nobody
    // removes or renames it meanwhile.
    std::unique_ptr<File> archiveHold_;
    // Files excluded by a full name: known by identity (and size, to ask only when it can match).
    std::vector<std::pair<FileId, uint64_t>> excludedFiles_;
    std::set<std::u32string> ownLeaves_; // file names of the archive and its temporary file, folded
    // The full names excluded: besides the file there when the run starts, whatever file stands there
    // when a file is added (it may appear or be replaced while the run goes on, as another job's output).
    struct ExcludedPath {
        std::string Path;
        std::set<std::u32string> Leaves; // its file name as given and as its long name, folded
        bool AnyLeaf = false;            // given by a short (8.3) name: any file may be the one
    };
    std::vector<ExcludedPath> excludedPaths_;
    bool AtExcludedPath(const std::string& disk, const std::string& name) const;
    std::chrono::steady_clock::time_point lastWalkTick_;
    int level_ = 6;
    bool hidden_ = false, dirEntries_ = false, junk_ = false, update_ = false, freshen_ = false, dateFilter_ = false;
    std::vector<std::string> suffixes_, excludes_;
    OldArchive old_;
    std::vector<Item> items_;
    std::set<std::string> names_, diskPaths_, replaced_;
    uint64_t total_ = 0;

    std::unique_ptr<File> out_;
    bool inPlace_ = false; // out_ is the archive itself (an empty one), not a temporary
    // The archive's name still names the file there when the run began (or, where there was none, nothing).
    bool NameUnchanged() const;
    std::unique_ptr<Output> o_;
    uint64_t dataStart_ = 0;
    std::vector<std::vector<uint8_t>> central_;

    // Pipeline.
    std::vector<Task> tasks_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    Lock lock_;
    Signal workCv_, doneCv_;
    size_t nextTask_ = 0, consumed_ = 0;
    // Input bytes of pieces taken but not yet written: bounds how far workers run ahead of the writer.
    uint64_t inFlight_ = 0, inFlightLimit_ = 0;
    bool quit_ = false;
    // Compression state when everything runs on the calling thread.
    z_stream z1_{};
    bool z1Ready_ = false;
    File in1_;
    size_t open1_ = SIZE_MAX;
};

} // namespace dzeng
