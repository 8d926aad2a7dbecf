// The self-extractor's search for the archive's end: the end record and the directory it points to,
// checked against the bytes of the archive part. The judgement of our temporary files searches the
// same way, so a file counts as holding a whole archive exactly when the self-extractor finds one.
// The file is read through source.ReadAt(pos, buffer, n), true when exactly n bytes at pos were read.
// No dependencies, no exceptions.
#pragma once

#include "zipformat/EndSearch.h"

#include <string>
#include <vector>

namespace zipformat {

struct ArchiveEnd {
    uint64_t Position = 0; // of the end record (or of the Zip64 end record)
    uint64_t Entries = 0, DirSize = 0, DirOffset = 0;
    uint64_t Base = 0; // what the offsets are moved by (the bytes in front of an archive written alone)
};

inline bool ArchiveDamaged(std::string& error, const std::string& why)
{
    error = std::string("The archive is damaged: ") + why + ".";
    return false;
}

// Reads the end record at pos (and its Zip64 record) and checks that a central directory stands where
// it points, inside the archive part that starts at start. False with the reason when the candidate
// cannot be trusted.
template <class Source>
bool ReadEndCandidate(Source& source, uint64_t start, uint64_t pos, const uint8_t* r, ArchiveEnd& end, std::string& error)
{
    if (Get16(r + EndRecord::Disk) != Get16(r + EndRecord::DirDisk) ||
        Get16(r + EndRecord::DiskEntries) != Get16(r + EndRecord::Entries))
        return ArchiveDamaged(error, "no end of central directory");
    if (Get16(r + EndRecord::Disk) != 0)
        return ArchiveDamaged(error, "archives on several disks are not supported");
    end = {};
    end.Position = pos;
    end.Entries = Get16(r + EndRecord::Entries);
    end.DirSize = Get32(r + EndRecord::DirSize);
    end.DirOffset = Get32(r + EndRecord::DirOffset);
    if (end.Entries == 0xFFFF || end.DirSize == 0xFFFFFFFF || end.DirOffset == 0xFFFFFFFF) {
        constexpr size_t LocSize = Locator64::FixedSize, E64Size = End64Record::FixedSize;
        uint8_t loc[LocSize], e64[E64Size];
        if (pos >= start + LocSize && source.ReadAt(pos - LocSize, loc, LocSize) && Get32(loc) == SigLocator64) {
            uint64_t at = Get64(loc + Locator64::End64Offset);
            // The Zip64 record stands right before its locator; its offset may count from the archive part.
            const uint64_t expected = pos - LocSize - E64Size;
            if (at != expected && at + start == expected)
                at = expected;
            if (pos < start + LocSize + E64Size || at != expected || !source.ReadAt(at, e64, E64Size) || Get32(e64) != SigEnd64)
                return ArchiveDamaged(error, "the Zip64 end record is missing");
            end.Position = at;
            end.Entries = Get64(e64 + End64Record::Entries);
            end.DirSize = Get64(e64 + End64Record::DirSize);
            end.DirOffset = Get64(e64 + End64Record::DirOffset);
        } // else a plain record whose fields happen to be at their maximum
    }
    if (end.Entries == 0 && end.DirSize == 0) {
        // An empty archive, as the writer leaves it before the engine adds entries: its (empty)
        // directory starts where the record stands, counted from the file's or the archive's start.
        if (end.DirOffset == end.Position || end.DirOffset + start == end.Position)
            return true;
        return ArchiveDamaged(error, "no central directory where the end record points");
    }
    if (end.DirSize > end.Position || end.DirOffset > end.Position - end.DirSize)
        return ArchiveDamaged(error, "the central directory lies outside the file");
    if (end.Entries > end.DirSize / CentralHeader::FixedSize)
        return ArchiveDamaged(error, "the entry count does not fit the central directory");
    // Offsets count from the start of the file; an archive written with offsets that count from
    // its own start is moved by the bytes in front of it.
    const uint64_t gap = end.Position - (end.DirOffset + end.DirSize);
    uint8_t sig[4];
    if (!(end.DirOffset >= start && source.ReadAt(end.DirOffset, sig, 4) && Get32(sig) == SigCentral)) {
        end.Base = gap;
        if (!(gap && source.ReadAt(end.DirOffset + gap, sig, 4) && Get32(sig) == SigCentral))
            return ArchiveDamaged(error, "no central directory where the end record points");
    }
    if (end.DirOffset + end.Base < start)
        return ArchiveDamaged(error, "the central directory lies outside the archive");
    return true;
}

// The end record of the archive part [start, limit) of a file of fileSize bytes, searched for as
// Info-ZIP does: back from the end of the part through the last 64 KiB plus the record, so that data
// behind the archive (a code signature, a stray byte) does not hide it. Only a candidate whose
// comment fits and whose directory checks out is taken: the one that ends the archive part (allowing
// the zero padding of up to 7 bytes that aligns a certificate table) if there is one, else the last
// in the file.
template <class Source>
bool FindArchiveEnd(Source& source, uint64_t fileSize, uint64_t start, uint64_t limit, ArchiveEnd& end,
                    std::string& error)
{
    if (limit > fileSize || limit < start + EndRecord::FixedSize)
        return ArchiveDamaged(error, "no end of central directory");
    const uint64_t tail = limit - start < EndRecord::MaxSearch ? limit - start : EndRecord::MaxSearch;
    std::vector<uint8_t> buf(tail);
    if (!source.ReadAt(limit - tail, buf.data(), tail))
        return ArchiveDamaged(error, "the end of the file cannot be read");
    std::string firstError;
    auto judge = [&](const EndCandidate& c, bool kept) {
        if (!c.CommentFits)
            return EndVerdict::Pass; // its comment would run past the end
        ArchiveEnd candidate;
        std::string why;
        if (!ReadEndCandidate(source, start, c.Position, c.Record, candidate, why)) {
            if (firstError.empty())
                firstError = why;
            return EndVerdict::Pass;
        }
        bool endsArchive = c.Behind < 8;
        for (size_t k = tail - c.Behind; endsArchive && k < tail; ++k)
            endsArchive = buf[k] == 0;
        if (endsArchive || !kept)
            end = candidate;
        return endsArchive ? EndVerdict::Take : EndVerdict::Keep;
    };
    EndCandidate found;
    if (SearchEnd(buf.data(), buf.size(), limit - tail, judge, found))
        return true;
    error = firstError;
    return firstError.empty() ? ArchiveDamaged(error, "no end of central directory") : false;
}

} // namespace zipformat
