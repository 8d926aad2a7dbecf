// The archive there already: its entries are kept, and copied as they are, unless the add replaces them.
#include "engine/Run.h"

#include "zipformat/CentralWalk.h"
#include "zipformat/EndSearch.h"

#include <algorithm>

namespace dzeng {

using namespace zipformat;

void Run::ReadOldArchive()
{
    FileInfo fi;
    if (!GetInfo(archive_, fi))
        return;
    if (fi.IsDir)
        Fail(DZ_ERR_CREATE, "The archive name is a folder: " + archive_);
    // Held open until the new archive takes its place: nobody deletes or replaces it meanwhile (our
    // own claim's hold keeps it so where it is a job's self-extractor). Its old entries are copied from
    // this very file.
    archiveHold_ = std::make_unique<File>();
    File& f = *archiveHold_;
    if (!f.OpenArchive(archive_, archiveClaimed_))
        Fail(DZ_ERR_OPEN, "Could not open the archive " + archive_ + ": " + LastErrorText());
    archiveId_ = f.Id();
    old_.Exists = true;
    int64_t size = f.Size();
    if (size < 0)
        Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
    if (size == 0)
        return; // an empty file becomes a new archive
    if (uint64_t(size) >= kZipLimit)
        Fail(DZ_ERR_TOO_BIG, "The archive is 4 GiB or larger: " + archive_);
    size_t tail = size_t(std::min<int64_t>(size, EndRecord::MaxSearch));
    std::vector<uint8_t> t(tail);
    if (!f.ReadAt(uint64_t(size) - tail, t.data(), tail))
        Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
    // The last record whose comment fits is the archive's.
    EndCandidate found;
    auto judge = [](const EndCandidate& c, bool) { return c.CommentFits ? EndVerdict::Take : EndVerdict::Pass; };
    if (!SearchEnd(t.data(), t.size(), uint64_t(size) - tail, judge, found))
        Fail(DZ_ERR_FORMAT, "No zip end record found in " + archive_);
    const uint8_t* er = found.Record;
    uint64_t eocd = found.Position;
    uint32_t count = Get16(er + EndRecord::Entries), cdSize = Get32(er + EndRecord::DirSize),
             cdOffset = Get32(er + EndRecord::DirOffset);
    if (Get16(er + EndRecord::Disk) != 0 || Get16(er + EndRecord::DirDisk) != 0 ||
        Get16(er + EndRecord::DiskEntries) != count)
        Fail(DZ_ERR_FORMAT, "Multi-part archives are not supported: " + archive_);
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
        Fail(DZ_ERR_TOO_BIG, "Zip64 archives are not supported: " + archive_);
    old_.Comment.assign(reinterpret_cast<const char*>(er + EndRecord::FixedSize), found.CommentLength);
    if (cdSize > eocd)
        Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
    uint64_t cdPos = eocd - cdSize;
    if (cdPos < cdOffset)
        Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
    uint64_t delta = cdPos - cdOffset; // bytes in front that the offsets do not count
    old_.Empty = count == 0;
    std::vector<uint8_t> cd(cdSize);
    if (cdSize && !f.ReadAt(cdPos, cd.data(), cdSize))
        Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
    CentralWalk walk(cd.data(), cd.size());
    for (uint32_t i = 0; i < count; ++i) {
        CentralEntryBytes ce;
        if (walk.Next(ce) != WalkStep::Entry)
            Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
        OldEntry oe;
        oe.Central.assign(ce.Header, ce.Header + ce.Size());
        oe.Name.assign(reinterpret_cast<const char*>(ce.Name()), ce.NameLength);
        oe.Offset = ce.U32(CentralHeader::LocalOffset) + delta;
        oe.DosTime = ce.U32(CentralHeader::Time);
        if (oe.Offset >= cdPos || ce.U16(CentralHeader::DiskStart) != 0)
            Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
        old_.Entries.push_back(std::move(oe));
    }
    std::vector<size_t> order(old_.Entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return old_.Entries[a].Offset < old_.Entries[b].Offset; });
    old_.PrefixLength = order.empty() ? cdPos : old_.Entries[order[0]].Offset;
    for (size_t k = 0; k < order.size(); ++k) {
        uint64_t end = k + 1 < order.size() ? old_.Entries[order[k + 1]].Offset : cdPos;
        old_.Entries[order[k]].Length = end - old_.Entries[order[k]].Offset;
        if (old_.Entries[order[k]].Length < 30)
            Fail(DZ_ERR_FORMAT, "Damaged entries in " + archive_);
    }
}

} // namespace dzeng
