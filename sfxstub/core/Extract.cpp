// Extraction of the checked directory: folders first, then the files on several threads.
#include "SfxCore.h"

#include <zlib.h>

#include <algorithm>

namespace sfx {

namespace {
// Run creates the needed folders on one thread, then lets workers draw files from a shared counter
// and pass each to ExtractOne, which streams it in chunks of this size while checking size and
// CRC. Workers share the cancel and failure flags, the progress count and the lists of created
// paths; FLock guards the file list, the first error and the overwrite question. Undo uses those
// lists to take back what was created, and must wait until Run has returned because it takes no
// lock.
constexpr size_t ChunkSize = 256 * 1024;

} // namespace

// Each worker owns one set and reuses it for all its files, which costs 512 KB per thread.
struct Extractor::Buffers {
    std::vector<uint8_t> In = std::vector<uint8_t>(ChunkSize), Out = std::vector<uint8_t>(ChunkSize);
};

// Only the first error is kept. Workers that stop because FFailed is set report too, and their
// follow-on messages are dropped here.
void Extractor::Fail(const std::string& error)
{
    std::lock_guard<PlatformLock> lock(FLock);
    if (!FFailed.exchange(true))
        FError = error;
}

// Creates each folder that ends in a slash: "a/b/" makes "a" and then "a/b", while "a/b" would
// make only "a". Folders that existed are not recorded, so Undo leaves them alone.
bool Extractor::MakeParents(ITargetFolder& target, const std::string& path, std::string& error)
{
    for (size_t s = path.find('/'); s != std::string::npos; s = path.find('/', s + 1)) {
        const std::string dir = path.substr(0, s);
        switch (target.MakeDir(dir)) {
        case ITargetFolder::Made::Created:
            FCreatedDirs.push_back(dir);
            break;
        case ITargetFolder::Made::Existed:
            break;
        case ITargetFolder::Made::Failed:
            error = "The folder " + dir + " could not be created: " + target.LastError();
            return false;
        }
    }
    return true;
}

bool Extractor::ExtractOne(IByteSource& source, const ZipEntry& e, ITargetFolder& target,
                           const ExtractOptions& options, Buffers& buf, std::string& error)
{
    bool exists = false;
    std::unique_ptr<IOutFile> out = target.CreateNew(e.Path, exists);
    if (out) {
        std::lock_guard<PlatformLock> lock(FLock);
        // Recorded before any data is written, so Undo also covers a file that fails halfway.
        FCreatedFiles.push_back(e.Path);
    } else if (exists) {
        bool replace = options.OverwriteMode == somOverwrite;
        if (options.OverwriteMode == somAsk) {
            std::lock_guard<PlatformLock> lock(FLock);
            // FCancel is read under the lock, so a thread that waited while another question led
            // to cancellation does not ask again. Without a callback the existing file is kept.
            replace = !FCancel && options.AskOverwrite && options.AskOverwrite(e.Path);
        }
        if (!replace) {
            // A skipped file counts in full, so progress can still reach the total.
            FDone += e.Size;
            return true;
        }
        // Not added to FCreatedFiles: Undo must not delete a name that existed before the run.
        out = target.CreateReplacing(e.Path);
    }
    if (!out) {
        error = "The file " + e.Path + " could not be created: " + target.LastError();
        return false;
    }

    uint32_t crc = crc32(0, nullptr, 0);
    uint64_t written = 0;
    auto emit = [&](const uint8_t* data, size_t n) {
        // Subtracting avoids overflow, as written never exceeds e.Size. With a size of 10 and 8
        // written, 3 more bytes are refused before they reach the file.
        if (n > e.Size - written)
            return false; // more data than the entry declares
        crc = crc32(crc, data, static_cast<uInt>(n));
        written += n;
        FDone += n;
        return out->Write(data, n);
    };
    bool ok = true;
    std::string why;
    uint64_t offset = e.DataOffset, left = e.CompressedSize;
    if (e.Method == 0) {
        while (ok && left) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, ChunkSize));
            if (FCancel || FFailed || !source.ReadAt(offset, buf.In.data(), n)) {
                ok = false;
                break;
            }
            if (!emit(buf.In.data(), n)) {
                ok = false;
                why = target.LastError();
            }
            offset += n;
            left -= n;
        }
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, since zip entries carry no zlib header. The
        // loop below leaves by break, not return, so that inflateEnd is reached.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            error = "Out of memory.";
            out->Discard();
            return false;
        }
        int rc = Z_OK;
        while (ok && rc != Z_STREAM_END) {
            if (FCancel || FFailed) {
                ok = false;
                break;
            }
            // Input is refilled only when used up; inflate may also have stopped because the
            // output buffer was full.
            if (z.avail_in == 0) {
                if (!left) {
                    ok = false; // the data ends before the deflate stream does
                    break;
                }
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, ChunkSize));
                if (!source.ReadAt(offset, buf.In.data(), n)) {
                    ok = false;
                    break;
                }
                offset += n;
                left -= n;
                z.next_in = buf.In.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = buf.Out.data();
            z.avail_out = static_cast<uInt>(buf.Out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                ok = false;
                break;
            }
            const size_t produced = buf.Out.size() - z.avail_out;
            if (produced && !emit(buf.Out.data(), produced)) {
                ok = false;
                if (written + produced <= e.Size)
                    why = target.LastError();
            }
        }
        inflateEnd(&z);
    }
    // Size and CRC are known only after the data has been written, hence the Discard below.
    if (ok && (written != e.Size || crc != e.Crc))
        ok = false;
    if (!ok) {
        out->Discard();
        if (FCancel)
            error = "Extraction was cancelled.";
        else if (!why.empty())
            error = "The file " + e.Path + " could not be written: " + why;
        else
            error = "The archive is damaged: the data of " + e.Path + " is corrupt (CRC or size check failed).";
        return false;
    }
    if (!out->Finish(e)) {
        error = "The file " + e.Path + " could not be completed: " + target.LastError();
        return false;
    }
    return true;
}

// FCancel is not reset, so a Cancel made before the call also stops the run.
bool Extractor::Run(IByteSource& source, const ZipDirectory& dir, ITargetFolder& target,
                    const ExtractOptions& options, std::string& error)
{
    FDone = 0;
    FFailed = false;
    FError.clear();
    // An empty selection takes every entry; entries beyond the end of a shorter list are left out.
    auto selected = [&](size_t i) { return options.Selected.empty() || (i < options.Selected.size() && options.Selected[i]); };

    // Folders first, one thread, parents before children.
    std::vector<std::string> folders;
    std::vector<size_t> files;
    for (size_t i = 0; i < dir.Entries.size(); ++i) {
        if (!selected(i))
            continue;
        const ZipEntry& e = dir.Entries[i];
        if (e.IsDir) {
            if (options.CreateEmptyDirs)
                folders.push_back(e.Path + "/");
        } else {
            files.push_back(i);
            // Keeps the last slash, as MakeParents needs it: "a/b/c.txt" gives "a/b/".
            if (e.Path.find('/') != std::string::npos)
                folders.push_back(e.Path.substr(0, e.Path.rfind('/') + 1));
        }
    }
    // Sorting puts "a/" before "a/b/" and brings duplicates together for unique.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& f : folders) {
        if (FCancel) {
            error = "Extraction was cancelled.";
            return false;
        }
        if (!MakeParents(target, f, error))
            return false;
    }

    // Files, largest first so that the threads finish together.
    std::sort(files.begin(), files.end(), [&](size_t a, size_t b) {
        return dir.Entries[a].CompressedSize > dir.Entries[b].CompressedSize;
    });
    // Beyond four writers the file system, not inflate, sets the pace.
    unsigned threads = options.Threads ? options.Threads : std::max(1u, std::min(4u, ProcessorCount()));
    // Never more threads than files: 3 files with 4 threads use 3. With no files one thread
    // remains and finds nothing to do.
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, files.size())));
    std::atomic<size_t> next{0};
    const std::function<void()> work = [&] {
        Buffers buf;
        std::string why;
        // The atomic increment hands each index to one worker only.
        for (size_t k; !FCancel && !FFailed && (k = next++) < files.size();)
            if (!ExtractOne(source, dir.Entries[files[k]], target, options, buf, why))
                Fail(why);
    };
    if (threads == 1)
        work();
    else
        RunInParallel(threads, work);
    // All workers have ended, so FError can be read without the lock. Cancellation takes
    // precedence over an error.
    if (FCancel) {
        error = "Extraction was cancelled.";
        return false;
    }
    if (FFailed) {
        error = FError;
        return false;
    }
    return true;
}

// Files go first so that folders can be empty, and the reverse order removes "a/b" before "a". The
// lists are cleared, so a second call does nothing.
void Extractor::Undo(ITargetFolder& target)
{
    for (auto it = FCreatedFiles.rbegin(); it != FCreatedFiles.rend(); ++it)
        target.RemoveFile(*it);
    for (auto it = FCreatedDirs.rbegin(); it != FCreatedDirs.rend(); ++it)
        target.RemoveDir(*it);
    FCreatedFiles.clear();
    FCreatedDirs.clear();
}

} // namespace sfx
