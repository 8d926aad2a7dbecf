// The pipeline: workers compress the files in pieces, the calling thread writes the pieces in order,
// reports progress and alone makes every callback.
#include "engine/Run.h"

#include "engine/Match.h"
#include "engine/Records.h"
#include "zipformat/Bytes.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace dzeng {

// Cuts each file into pieces of at most ChunkBytes() and lists them in item order. A file's pieces
// stand next to each other, so WriteItem reaches piece k as FirstTask + k. With a chunk of 100, a
// file of 250 bytes gives pieces at 0, 100 and 200 with lengths 100, 100 and 50; the third carries
// Last.
void Run::PlanTasks()
{
    const size_t chunk = ChunkBytes();
    for (size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        it.FirstTask = tasks_.size();
        if (it.IsDir || it.Size == 0)
            continue;
        for (uint64_t off = 0; off < it.Size; off += chunk) {
            size_t len = size_t(std::min<uint64_t>(chunk, it.Size - off));
            tasks_.push_back(Task{i, off, len, off + len >= it.Size});
        }
        it.TaskCount = tasks_.size() - it.FirstTask;
    }
}

// Turns one piece into output and crc in its slot. z, zReady, in and openItem belong to the
// calling thread and carry over from piece to piece, so neighbouring pieces of a file can share
// one open handle. A failed open or read is only noted in the slot; WriteItem raises it when the
// piece's turn comes.
void Run::Compress(Slot& s, z_stream& z, bool& zReady, File& in, size_t& openItem)
{
    const Task& t = tasks_[s.TaskIndex];
    const Item& it = items_[t.ItemIndex];
    s.ErrCode = 0;
    s.Stored = false;
    if (openItem != t.ItemIndex) {
        in.Close();
        // Cleared before the open is tried: after a failure no item counts as open, and the next
        // piece opens its file anew.
        openItem = SIZE_MAX;
        if (!in.OpenRead(it.DiskPath)) {
            s.ErrCode = DZ_ERR_OPEN;
            s.ErrText = "Could not open " + it.DiskPath + ": " + LastErrorText();
            return;
        }
        openItem = t.ItemIndex;
    }
    // Pieces are compressed apart, so the bytes just before this one serve as a dictionary and
    // matches can reach back across the cut; a decoder has them already. At Offset 0 there is
    // none, and the min keeps t.Offset - dict from falling below zero.
    size_t dict = it.Deflate ? size_t(std::min<uint64_t>(kDictSize, t.Offset)) : 0;
    s.In.resize(dict + t.Length);
    if (!in.ReadAt(t.Offset - dict, s.In.data(), dict + t.Length)) {
        s.ErrCode = DZ_ERR_READ;
        s.ErrText = "Could not read " + it.DiskPath + " to its end: " + LastErrorText();
        return;
    }
    const uint8_t* data = s.In.data() + dict;
    s.InLength = t.Length;
    s.Crc = uint32_t(crc32(0, data, uInt(t.Length)));
    if (!it.Deflate) {
        s.Out.assign(data, data + t.Length);
        return;
    }
    if (!zReady) {
        std::memset(&z, 0, sizeof z);
        // Negative window bits give raw deflate data without the zlib header and trailer, the form
        // a zip entry holds.
        if (deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        zReady = true;
    } else {
        deflateReset(&z);
    }
    // A reset forgets the dictionary, so it is set again for each piece, before the first deflate
    // call.
    if (dict)
        deflateSetDictionary(&z, s.In.data(), uInt(dict));
    s.Out.resize(deflateBound(&z, uLong(t.Length)) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(t.Length);
    z.next_out = s.Out.data();
    z.avail_out = uInt(s.Out.size());
    // A sync flush ends a piece on a byte boundary without closing the stream, so the pieces can
    // be written one behind the other as a single deflate stream. Z_FINISH on the last piece
    // closes it.
    int flush = t.Last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc;
    do {
        rc = deflate(&z, flush);
        if (z.avail_out == 0) {
            size_t done = s.Out.size();
            s.Out.resize(done * 2);
            z.next_out = s.Out.data() + done;
            z.avail_out = uInt(s.Out.size() - done);
        }
    } while (t.Last ? rc != Z_STREAM_END : (z.avail_in > 0 || z.avail_out == 0));
    s.Out.resize(s.Out.size() - z.avail_out);
    // Only a file that is a single piece can still switch to stored, since the parts of a longer
    // one must share one method. A file of 10 bytes that deflates to 12 is kept as its 10 raw
    // bytes.
    if (t.Offset == 0 && t.Last && s.Out.size() >= t.Length) {
        s.Stored = true;
        s.Out.assign(data, data + t.Length);
    }
}

// Workers run ahead of the writer by pieces, not by a fixed count: a slow piece at the head (a large
// piece, a file that compresses hard) would otherwise leave every other worker idle behind it.
bool Run::MayTake(size_t task) const
{
    // Slots form a ring indexed by task % slots_.size(). With 16 slots and consumed_ at 3, tasks 3
    // to 18 may be taken; task 19 would land in the slot of task 3, which the writer has not
    // released.
    if (task >= tasks_.size() || task >= consumed_ + slots_.size())
        return false;
    // The piece the writer needs next passes whatever the byte count says, otherwise the writer
    // could wait for a piece no worker may take.
    return task == consumed_ || inFlight_ + tasks_[task].Length <= inFlightLimit_;
}

void Run::Worker()
{
    z_stream z;
    bool zReady = false;
    File in;
    size_t openItem = SIZE_MAX;
    for (;;) {
        size_t task;
        {
            std::lock_guard<Lock> g(lock_);
            workCv_.Wait(lock_, [&] { return quit_ || MayTake(nextTask_); });
            if (quit_)
                break;
            task = nextTask_++;
            inFlight_ += tasks_[task].Length;
            slots_[task % slots_.size()].TaskIndex = task;
        }
        // From here the slot is filled without the lock: the writer keeps off until Ready is set,
        // and MayTake gives its place in the ring to no other task before it is released.
        Slot& s = slots_[task % slots_.size()];
        try {
            Compress(s, z, zReady, in, openItem);
        } catch (const std::bad_alloc&) {
            s.ErrCode = DZ_ERR_MEMORY;
            s.ErrText = "Not enough memory";
        } catch (...) {
            s.ErrCode = DZ_ERR_MEMORY;
            s.ErrText = "Compression failed";
        }
        if (tasks_[task].Last || s.ErrCode) {
            in.Close();
            openItem = SIZE_MAX;
        }
        bool head;
        {
            std::lock_guard<Lock> g(lock_);
            s.Ready = true;
            head = task == consumed_; // the writer waits for no other piece
        }
        if (head)
            doneCv_.WakeAll();
    }
    if (zReady)
        deflateEnd(&z);
}

// Returns the slot once it holds the finished piece; its contents may be used until ReleaseSlot. A
// piece that was ready early needs no wake-up, as Ready is tested under the lock before the first
// wait.
Slot& Run::WaitSlot(size_t task)
{
    Slot& s = slots_[task % slots_.size()];
    if (threads_.empty()) { // one thread: compress here
        if (Stopped())
            throw Failure{0, "", result_ ? result_ : DZ_RESULT_ABORTED};
        s.TaskIndex = task;
        Compress(s, z1_, z1Ready_, in1_, open1_);
        if (tasks_[task].Last || s.ErrCode) {
            in1_.Close();
            open1_ = SIZE_MAX;
        }
        return s;
    }
    std::unique_lock<Lock> g(lock_);
    while (!(s.Ready && s.TaskIndex == task)) {
        if (!doneCv_.WaitFor(lock_, std::chrono::milliseconds(tuning_.TickMs)) && !(s.Ready && s.TaskIndex == task)) {
            // The callback runs the component's code, so the lock is let go meanwhile and workers
            // can go on taking and finishing pieces.
            g.unlock();
            bool go = Call(caTick, 0, "", 0);
            g.lock();
            if (!go)
                throw Failure{0, "", result_};
        }
    }
    return s;
}

// Hands the slot back to the ring. Its contents must not be touched afterwards, as a worker may
// refill it at once; WriteItem therefore copies InLength first.
void Run::ReleaseSlot(size_t task)
{
    if (threads_.empty())
        return;
    std::vector<uint8_t> in, out; // freed outside the lock
    {
        std::lock_guard<Lock> g(lock_);
        Slot& s = slots_[task % slots_.size()];
        s.Ready = false;
        consumed_ = task + 1;
        inFlight_ -= tasks_[task].Length;
        // Many slots wait for small files: one that held a large piece gives its memory back.
        if (s.In.capacity() > kKeepSlotBytes || s.Out.capacity() > kKeepSlotBytes) {
            in.swap(s.In);
            out.swap(s.Out);
        }
    }
    workCv_.WakeAll();
}

// Ends the workers after the piece each has in hand; pieces not yet taken are dropped. They must
// be joined before slots_ is cleared.
void Run::StopWorkers()
{
    {
        std::lock_guard<Lock> g(lock_);
        quit_ = true;
    }
    workCv_.WakeAll();
    for (auto& t : threads_)
        t.join();
    threads_.clear();
}

// Writes the local header with crc and sizes still 0, then the pieces in order, then patches the
// header once the totals are known. The central header is kept in central_ for WriteCentral.
void Run::WriteItem(size_t index)
{
    Item& it = items_[index];
    if (!Call(caNewItem, 0, it.Name, int64_t(it.Size)))
        throw Failure{0, "", result_};
    uint64_t local = o_->Pos();
    if (local >= kZipLimit)
        Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
    bool utf8 = !IsAscii(it.Name);
    uint32_t flags = utf8 ? 0x0800 : 0;
    uint32_t method = it.Deflate ? 8 : 0;
    if (it.Deflate)
        flags |= level_ >= 8 ? 2 : level_ == 2 ? 4 : level_ == 1 ? 6 : 0;
    EntryFields rec;
    rec.Needed = it.IsDir ? 10 : 20;
    rec.Flags = uint16_t(flags);
    rec.Method = uint16_t(method);
    rec.DosTime = it.DosTime; // crc and sizes: patched below
    rec.Name = &it.Name;
    std::vector<uint8_t> h = LocalHeaderBytes(rec);
    if (!o_->Write(h.data(), h.size()))
        Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
    uint32_t crc = 0;
    uint64_t csize = 0;
    bool stored = false;
    for (size_t k = 0; k < it.TaskCount; ++k) {
        size_t task = it.FirstTask + k;
        Slot& s = WaitSlot(task);
        if (s.ErrCode)
            Fail(s.ErrCode, s.ErrText);
        // Joins the crcs of separately read pieces without reading the data again; this needs the
        // uncompressed length of the later piece.
        crc = k == 0 ? s.Crc : uint32_t(crc32_combine(crc, s.Crc, z_off_t(s.InLength)));
        stored = s.Stored;
        csize += s.Out.size();
        if (o_->Pos() + s.Out.size() >= kZipLimit)
            Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
        if (!o_->Write(s.Out.data(), s.Out.size()))
            Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
        size_t done = s.InLength;
        ReleaseSlot(task);
        if (!Call(caProgress, 0, "", int64_t(done)))
            throw Failure{0, "", result_};
    }
    // Compress fell back to the raw bytes: the header already written says deflate, so its method
    // is patched, and the level bits, which mean something only for deflate, are cleared.
    if (stored) {
        method = 0;
        flags &= ~6u;
        uint8_t m[2] = {0, 0};
        uint8_t f[2] = {uint8_t(flags), uint8_t(flags >> 8)};
        o_->Patch(local + zipformat::LocalHeader::Flags, f, 2);
        o_->Patch(local + zipformat::LocalHeader::Method, m, 2);
    }
    if (!it.Deflate && !it.IsDir && it.Size > 0)
        stored = true;
    // crc, compressed size and size stand together in the local header
    uint8_t fix[12];
    zipformat::Put32(fix, crc);
    zipformat::Put32(fix + 4, uint32_t(csize));
    zipformat::Put32(fix + 8, uint32_t(it.Size));
    if (!o_->Patch(local + zipformat::LocalHeader::Crc, fix, 12))
        Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());

    // The central header must agree with the patched local one, so it takes the final flags and
    // method.
    rec.Flags = uint16_t(flags);
    rec.Method = uint16_t(method);
    rec.Crc = crc;
    rec.CompressedSize = uint32_t(csize);
    rec.Size = uint32_t(it.Size);
    rec.ExternalAttributes = it.Attributes & 0xFF;
    rec.LocalOffset = uint32_t(local);
    std::vector<uint8_t> c = CentralHeaderBytes(rec);
    central_.push_back(std::move(c));
}

// Copies through a buffer of at most 1 MiB: 2.5 MiB go in steps of 1, 1 and 0.5. A length of 0
// copies nothing.
void Run::CopyRange(File& in, uint64_t from, uint64_t length)
{
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(length, 1u << 20)));
    while (length > 0) {
        size_t n = size_t(std::min<uint64_t>(length, buf.size()));
        if (!in.ReadAt(from, buf.data(), n))
            Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
        if (!o_->Write(buf.data(), n))
            Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
        from += n;
        length -= n;
    }
}

void Run::WriteCentral()
{
    uint64_t cdStart = o_->Pos();
    for (auto& c : central_)
        if (!o_->Write(c.data(), c.size()))
            Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
    uint64_t cdEnd = o_->Pos();
    if (cdEnd + 22 + old_.Comment.size() >= kZipLimit)
        Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
    if (central_.size() > 0xFFFF)
        Fail(DZ_ERR_TOO_BIG, "More than 65535 entries need Zip64, which is not supported");
    // The old archive's comment wins; the request's is used only where there is none. The length
    // field has 16 bits, hence the cut at 65535 bytes.
    std::string comment = old_.Comment;
    if (comment.empty() && rec_->ArchiveComment)
        comment = rec_->ArchiveComment;
    if (comment.size() > 0xFFFF)
        comment.resize(0xFFFF);
    std::vector<uint8_t> e =
        EndRecordBytes(uint16_t(central_.size()), uint32_t(cdEnd - cdStart), uint32_t(cdStart), comment);
    if (!o_->Write(e.data(), e.size()) || !o_->Flush())
        Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
}

void Run::WriteArchive()
{
    // Written in place, the bytes in front stay where they are.
    o_ = std::make_unique<Output>(*out_, inPlace_ ? old_.PrefixLength : 0);
    // What was there stays: the bytes in front, then every entry not replaced, with offsets from the file start.
    std::set<std::string>& replaced = replaced_;
    for (auto& it : items_)
        replaced.insert(it.Name);
    if (!inPlace_ && old_.Exists && (old_.PrefixLength > 0 || !old_.Entries.empty())) {
        File& in = *archiveHold_; // the file whose directory was read, whatever its name holds now
        CopyRange(in, 0, old_.PrefixLength);
        for (auto& e : old_.Entries) {
            if (replaced.count(e.Name))
                continue;
            uint64_t at = o_->Pos();
            if (at >= kZipLimit)
                Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
            CopyRange(in, e.Offset, e.Length);
            // Dropped entries shift those behind them: if 300 bytes were left out, an entry from
            // 1000 now starts at 700, and its directory record must say so.
            zipformat::Put32(e.Central.data() + zipformat::CentralHeader::LocalOffset, uint32_t(at));
            central_.push_back(e.Central);
        }
    }
    // Call reports the bytes written from here on, so copied old entries do not count.
    dataStart_ = o_->Pos();
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1 and
    // stops at 8.
    int threads = tuning_.Threads > 0 ? tuning_.Threads : std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (tasks_.size() < 2)
        threads = 1;
    // Sized before the workers start, because they hold references into it. Eight threads get 64
    // slots and may have 16 chunks in flight; a single thread reuses one slot.
    slots_.resize(threads > 1 ? size_t(threads) * 8 : 1);
    inFlightLimit_ = uint64_t(threads) * 2 * ChunkBytes();
    inFlight_ = 0;
    if (threads > 1)
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Worker(); });
    try {
        for (size_t i = 0; i < items_.size(); ++i)
            WriteItem(i);
    } catch (...) {
        // Workers still use the tasks and slots, so they are joined before the failure travels on.
        StopWorkers();
        throw;
    }
    StopWorkers();
    slots_.clear();
    WriteCentral();
}

} // namespace dzeng
