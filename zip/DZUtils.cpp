/*
 * Finds and rewrites ZIP directories and swaps an icon inside an executable, working on seekable
 * streams and raising a numbered EZipMaster when a structure is missing or a transfer falls short.
 * FindEndRecord locates the end record, from which the directory's place follows. The two
 * directory copiers share ReadCentralMoved and work from the streams' current positions, so the
 * source must stand at its first central header. ReplaceStubIcon goes from the executable's
 * headers through FindIconDataEntry to the old image, has BuildIconImage make one of the same
 * shape, and writes it over the old bytes, so no header or table needs changing.
 */
#include "zip/DZUtils.h"

#include "zip/ZMStructs.h"
#include "zip/ZMXcpt.h"
#include "zipformat/EndSearch.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace zipformat;

[[noreturn]] void Raise(int32_t number) { throw EZipMaster::CreateNumber(number, true); }

// A short read gives false, so callers treat a truncated structure as an error.
bool ReadAll(TStream& s, void* buffer, int64_t count)
{
    auto read = [&s](uint8_t* p, int32_t n) { return s.Read(p, n); };
    return ReadFull(read, buffer, static_cast<size_t>(count)) == static_cast<size_t>(count);
}

bool WriteAll(TStream& s, const void* buffer, int64_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Write takes a 32-bit count, so large blocks go in pieces of at most 1 << 30 bytes; 3 GiB
    // needs at least three calls. A partial write continues with the rest, and a count of zero
    // succeeds without writing.
    while (count > 0) {
        const int32_t n = s.Write(p, static_cast<int32_t>(std::min<int64_t>(count, 1 << 30)));
        if (n <= 0)
            return false;
        p += n;
        count -= n;
    }
    return true;
}

} // namespace

void TZMIcon::LoadFromStream(TStream& source)
{
    // Takes only what lies behind the current position. At or past the end, the icon becomes empty
    // and its former data is gone.
    const int64_t size = source.Size() - source.Position();
    FData.assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
    if (!FData.empty())
        source.ReadBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TZMIcon::LoadFromFile(const WideString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// Tries the last 22 bytes first, which is where the record lies when the archive has no comment.
// Otherwise it loads the tail of the stream and judges each signature found there.
int64_t FindEndRecord(TStream& stream, uint8_t (&record)[22])
{
    const int64_t total = stream.Size();
    const int64_t s = std::min<int64_t>(total, EndRecord::MaxSearch);
    // A candidate is consistent when its directory lies before it; the best one also ends the stream.
    auto dirFits = [](const uint8_t* r, int64_t pos) {
        // Adds in 64 bits so that large values cannot wrap. Size 200 and offset 1000 fit a record
        // at 1200 or later; later is allowed because data put in front of an archive moves the
        // record but not the stored offset.
        return static_cast<int64_t>(Get32(r + EndRecord::DirSize)) + Get32(r + EndRecord::DirOffset) <= pos &&
               Get16(r + EndRecord::DiskEntries) <= Get16(r + EndRecord::Entries);
    };
    if (stream.Seek(-static_cast<int64_t>(EndRecord::FixedSize), soEnd) < 0)
        Raise(11011);
    if (ReadAll(stream, record, 22) && Get32(record) == EndCentralDirSig && dirFits(record, total - 22))
        return total - 22;
    // With 22 bytes or fewer, the only possible position has just been tested.
    if (s <= 22 || stream.Seek(-s, soEnd) < 0)
        Raise(11011);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(s) + 1]);
    if (!ReadAll(stream, buffer.get(), s))
        Raise(11011);
    // Data behind the archive (a code signature, a stray byte) may hold the signature too, so a record
    // that does not end the stream must also show a central header where its directory starts: the
    // place the copy reads it from.
    auto dirFound = [&](const uint8_t* r, int64_t pos) {
        // Counts back from the record instead of using the stored offset, which is too small when
        // data precedes the archive: a record at 5200 with size 200 puts the directory at 5000.
        const int64_t at = pos - Get32(r + EndRecord::DirSize);
        uint8_t sig[4];
        return Get16(r + EndRecord::Entries) > 0 && Get32(r + EndRecord::DirSize) >= CentralHeader::FixedSize &&
               stream.Seek(at, soBeginning) == at && ReadAll(stream, sig, 4) && Get32(sig) == CentralFileHeaderSig;
    };
    // Data in front of the real record may hold the signature too: the last consistent candidate wins,
    // preferring one whose comment reaches exactly to the end.
    auto judge = [&](const EndCandidate& c, bool kept) {
        const int64_t pos = static_cast<int64_t>(c.Position);
        if (!c.CommentFits || !dirFits(c.Record, pos))
            return EndVerdict::Pass;
        if (c.Behind == 0)
            return EndVerdict::Take;
        // Once a candidate is kept, others with data behind them are passed over without the extra
        // seek and read.
        return !kept && dirFound(c.Record, pos) ? EndVerdict::Keep : EndVerdict::Pass;
    };
    EndCandidate found;
    // The third argument is the stream position of the buffer's first byte, so that found
    // positions count from the start of the stream; it is 0 when the whole stream was loaded.
    if (!SearchEnd(buffer.get(), static_cast<size_t>(s), static_cast<uint64_t>(total - s), judge, found,
                   EndCentralDirSig))
        Raise(11011);
    std::memcpy(record, found.Record, 22);
    return static_cast<int64_t>(found.Position);
}

namespace {

// The fixed part of the next central header, its local offset moved by shift when it is on disk.
void ReadCentralMoved(TStream& source, uint8_t (&h)[CentralHeader::FixedSize], uint16_t disk, int64_t shift)
{
    if (!ReadAll(source, h, sizeof h) || Get32(h) != CentralFileHeaderSig)
        Raise(11013);
    // Offsets of entries on other disks refer to other files and stay as they are. On the given
    // disk, offset 500 with shift 4096 becomes 4596.
    if (Get16(h + CentralHeader::DiskStart) == disk)
        Put32(h + CentralHeader::LocalOffset, static_cast<uint32_t>(Get32(h + CentralHeader::LocalOffset) + shift));
}

} // namespace

void CopyCentralDirectory(TStream& source, TStream& target, int32_t count, uint16_t disk, int64_t shift)
{
    // Name, extra field and comment have 16-bit lengths, so together they take at most 3 * 65535 =
    // 196605 bytes and fit in one read.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[196608]);
    uint8_t h[CentralHeader::FixedSize];
    for (int32_t i = 0; i < count; ++i) {
        ReadCentralMoved(source, h, disk, shift);
        if (!WriteAll(target, h, sizeof h))
            Raise(11029);
        const int64_t n = static_cast<int64_t>(Get16(h + CentralHeader::NameLength)) +
                          Get16(h + CentralHeader::ExtraLength) + Get16(h + CentralHeader::CommentLength);
        if (n > 0) {
            if (!ReadAll(source, buffer.get(), n))
                Raise(11019);
            if (!WriteAll(target, buffer.get(), n))
                Raise(11029);
        }
    }
    uint8_t e[EndRecord::FixedSize];
    // The end record must follow the last header directly, so a count that is too small raises
    // 11011 here.
    if (!ReadAll(source, e, sizeof e) || Get32(e) != EndCentralDirSig)
        Raise(11011);
    Put16(e + EndRecord::Disk, disk);
    // The directory moves with the entries, so its offset gets the same shift. Its size stays,
    // because the headers were copied at full length.
    Put32(e + EndRecord::DirOffset, static_cast<uint32_t>(Get32(e + EndRecord::DirOffset) + shift));
    if (!WriteAll(target, e, sizeof e))
        Raise(11030);
    const uint16_t comment = Get16(e + EndRecord::CommentLength);
    if (comment > 0) {
        if (!ReadAll(source, buffer.get(), comment))
            Raise(11023);
        if (!WriteAll(target, buffer.get(), comment))
            Raise(11044);
    }
}

void CopyStrippedDirectory(TStream& source, TStream& target, int32_t count, uint16_t disk, int64_t shift)
{
    // Names and the archive comment are read one at a time, each at most 65535 bytes, so less room
    // is needed than in CopyCentralDirectory.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[65536]);
    uint8_t h[CentralHeader::FixedSize];
    int64_t removed = 0;
    for (int32_t i = 0; i < count; ++i) {
        ReadCentralMoved(source, h, disk, shift);
        const uint16_t name = Get16(h + CentralHeader::NameLength);
        const int64_t dropped =
            static_cast<int64_t>(Get16(h + CentralHeader::ExtraLength)) + Get16(h + CentralHeader::CommentLength);
        // Summed over all entries, because the directory size in the end record must shrink by the
        // total.
        removed += dropped;
        Put16(h + CentralHeader::ExtraLength, 0);
        Put16(h + CentralHeader::CommentLength, 0);
        if (!WriteAll(target, h, sizeof h))
            Raise(11029);
        if (name > 0) {
            if (!ReadAll(source, buffer.get(), name))
                Raise(11019);
            if (!WriteAll(target, buffer.get(), name))
                Raise(11029);
        }
        // The extra field and comment are still in the source; without skipping them the next read
        // would not start at a header.
        if (dropped > 0 && source.Seek(dropped, soCurrent) < 0)
            Raise(11019);
    }
    uint8_t e[EndRecord::FixedSize];
    if (!ReadAll(source, e, sizeof e) || Get32(e) != EndCentralDirSig)
        Raise(11011);
    const uint16_t comment = Get16(e + EndRecord::CommentLength);
    Put16(e + EndRecord::Disk, disk);
    Put32(e + EndRecord::DirOffset, static_cast<uint32_t>(Get32(e + EndRecord::DirOffset) + shift - removed));
    // Three entries that each lost 20 bytes turn a directory size of 300 into 240.
    Put32(e + EndRecord::DirSize, static_cast<uint32_t>(Get32(e + EndRecord::DirSize) - removed));
    Put16(e + EndRecord::CommentLength, 0);
    if (!WriteAll(target, e, sizeof e))
        Raise(11030);
    // The comment is read but not written, which leaves source behind the archive and still
    // reports a truncated one.
    if (comment > 0 && !ReadAll(source, buffer.get(), comment))
        Raise(11023);
}

namespace {

// Walks a resource directory at the stream's position: type RT_ICON (3) at level 0, name 1 at level 1,
// the first language below.
bool FindIconDataEntry(TStream& s, int64_t sectionStart, int level, uint8_t (&entry)[16])
{
    uint8_t dir[16];
    if (!ReadAll(s, dir, 16))
        Raise(10906);
    // Named entries and numbered ones are counted separately but stored in one run.
    const int entries = Get16(dir + 12) + Get16(dir + 14);
    for (int i = 0; i < entries; ++i) {
        uint8_t e[8];
        if (!ReadAll(s, e, 8))
            Raise(10906);
        // Following an entry moves the stream, so the place of the next entry is remembered and
        // restored if the branch yields nothing.
        const int64_t back = s.Position();
        const uint32_t id = Get32(e), offset = Get32(e + 4);
        // A clear high bit marks a data entry rather than a subdirectory. Offsets of both kinds
        // count from the start of the resource section.
        if (!(offset & 0x80000000u)) {
            if (s.Seek(sectionStart + offset, soBeginning) < 0 || !ReadAll(s, entry, 16))
                Raise(10906);
            return true;
        }
        // The level limit also ends the recursion when damaged offsets point back to an earlier
        // directory.
        if ((level != 0 || id == 3) && (level != 1 || (id & 0xFFFF) == 1) && level < 3) {
            if (s.Seek(sectionStart + (offset & 0x7FFFFFFFu), soBeginning) < 0)
                Raise(10906);
            if (FindIconDataEntry(s, sectionStart, level + 1, entry))
                return true;
        }
        s.Seek(back, soBeginning);
    }
    return false;
}

} // namespace

int32_t BuildIconImage(TStream* target, const TZMIcon& icon, int32_t width, int32_t bitCount, int32_t height)
{
    int32_t bits = 0;
    // Rounds the depth up to the next one handled: 1 becomes 4 and 5 becomes 8. Anything above 24,
    // such as 32, finds none and returns 0.
    for (int32_t b : {4, 8, 16, 24})
        if (b >= bitCount) {
            bits = b;
            break;
        }
    if (bits == 0)
        return 0;
    // The icon file's image of exactly that size and depth (a PNG image or another depth does not do).
    const std::vector<uint8_t>& d = icon.Data();
    if (d.size() < 6 || Get16(d.data()) != 0 || Get16(d.data() + 2) != 1)
        return 0;
    const int count = Get16(d.data() + 4);
    for (int i = 0; i < count; ++i) {
        // The entry must lie wholly inside the data: the second one needs 6 + 32 = 38 bytes.
        if (6 + 16ull * (i + 1) > d.size())
            return 0;
        const uint8_t* e = d.data() + 6 + 16 * i;
        const uint32_t size = Get32(e + 8), offset = Get32(e + 12);
        // Offset is checked first, so the subtraction cannot wrap. A damaged entry is skipped and
        // the others are still tried.
        if (size < 40 || offset > d.size() || size > d.size() - offset)
            continue;
        const uint8_t* img = d.data() + offset;
        // Compares the image's own bitmap header, not the icon entry. Its height is doubled
        // because it counts the colour rows and the mask rows together, and a compressed image is
        // refused.
        if (Get32(img) != 40 || static_cast<int32_t>(Get32(img + 4)) != width ||
            static_cast<int32_t>(Get32(img + 8)) != 2 * height || Get16(img + 14) != bits || Get32(img + 16) != 0)
            continue;
        // Four bytes for each colour: 64 at 4 bits, 1024 at 8 bits, none at 24.
        const uint32_t palette = bits <= 8 ? (4u << bits) : 0;
        const uint32_t colourRow = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
        const uint32_t maskRow = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
        // Rows are padded to four bytes. A 32 x 32 image at 4 bits has colour rows of 16 and mask
        // rows of 4 bytes, so 40 + 64 + 20 * 32 = 744.
        const uint32_t length = 40 + palette + (colourRow + maskRow) * static_cast<uint32_t>(height);
        if (length > size)
            continue;
        // Without a target only the length is worked out, so a caller can ask whether a fitting
        // image exists.
        if (target) {
            uint8_t head[22] = {};
            Put16(head + 2, 1);
            Put16(head + 4, 1);
            // A width or height of 256 becomes 0 in the byte, which is how icon files express it.
            head[6] = static_cast<uint8_t>(width);
            head[7] = static_cast<uint8_t>(height);
            Put16(head + 10, 1);
            Put16(head + 12, static_cast<uint32_t>(bits));
            Put32(head + 14, length);
            // Records the computed length, not the source entry's size, so bytes behind the mask
            // are left out. The image starts at 22, after the 6-byte header and one 16-byte entry.
            Put32(head + 18, 22);
            target->WriteBuffer(head, 22);
            target->WriteBuffer(img, length);
        }
        return static_cast<int32_t>(length + 22);
    }
    return 0;
}

void ReplaceStubIcon(TStream& target, const TZMIcon& icon)
{
    uint8_t dos[64], nt[248];
    if (target.Seek(0, soBeginning) != 0 || !ReadAll(target, dos, 64) || dos[0] != 'M' || dos[1] != 'Z')
        Raise(10902);
    const uint32_t ntOffset = Get32(dos + 60);
    if (target.Seek(ntOffset, soBeginning) < 0 || !ReadAll(target, nt, 248) || std::memcmp(nt, "PE\0\0", 4) != 0)
        Raise(10902);
    // The resource directory entry sits at the same place of both optional header forms, counted from its end.
    const uint16_t optionalSize = Get16(nt + 20);
    const uint16_t magic = Get16(nt + 24);
    // The 64-bit optional header (0x20B) has its directories 16 bytes further on. The 24 covers
    // the signature and file header; the resource entry is the third, at 8 bytes each.
    const uint32_t dataDirs = magic == 0x20B ? 24 + 112 : 24 + 96;
    uint8_t res[8];
    if (target.Seek(ntOffset + dataDirs + 2 * 8, soBeginning) < 0 || !ReadAll(target, res, 8))
        Raise(10902);
    const uint32_t resAddress = Get32(res), resSize = Get32(res + 4);
    if (resAddress == 0 || resSize == 0)
        Raise(10907);
    const uint16_t sections = Get16(nt + 6);
    // The section table follows the optional header, whose length is taken from the file because
    // it varies.
    target.Seek(ntOffset + 24 + optionalSize, soBeginning);
    uint8_t sec[40];
    bool found = false;
    for (int i = 0; i < sections; ++i) {
        if (!ReadAll(target, sec, 40))
            Raise(10908);
        // Only a section that begins exactly at the resource directory is accepted, since its
        // start serves below as the base for all resource offsets.
        if (Get32(sec + 12) == resAddress) {
            found = true;
            break;
        }
    }
    if (!found)
        Raise(10907);
    const int64_t raw = Get32(sec + 20);
    const uint32_t virtualAddress = Get32(sec + 12);
    target.Seek(raw, soBeginning);
    uint8_t entry[16];
    if (!FindIconDataEntry(target, raw, 0, entry))
        Raise(10909);
    // The data entry holds a memory address, turned here into a file position: address 0x5130 in a
    // section at 0x5000 with raw data at 0x2400 gives 0x2530.
    const int64_t image = raw + static_cast<int64_t>(Get32(entry)) - virtualAddress;
    const uint32_t oldSize = Get32(entry + 4);
    uint8_t header[40];
    if (target.Seek(image, soBeginning) < 0 || !ReadAll(target, header, 40))
        Raise(10911);
    TMemoryStream built;
    // The old image's header dictates the width, depth and height of the new one, with the height
    // halved to drop the mask rows.
    if (BuildIconImage(&built, icon, static_cast<int32_t>(Get32(header + 4)), Get16(header + 14),
                       static_cast<int32_t>(Get32(header + 8)) / 2) == 0)
        Raise(10912);
    const uint8_t* m = built.Memory();
    if (built.Size() < 6 || Get16(m) != 0 || Get16(m + 2) != 1 || Get16(m + 4) < 1)
        Raise(10910);
    const int n = Get16(m + 4);
    for (int i = 0; i < n && 6 + 16 * (i + 1) <= built.Size(); ++i) {
        const uint8_t* e = m + 6 + 16 * i;
        // The new image must be exactly as long as the old, because it goes into the same space
        // and the size in the resource entry is not updated.
        if (Get32(e + 8) != oldSize || e[3] != 0)
            continue;
        const uint32_t offset = Get32(e + 12);
        if (offset + static_cast<int64_t>(oldSize) > built.Size())
            Raise(10911);
        target.Seek(image, soBeginning);
        if (!WriteAll(target, m + offset, oldSize))
            Raise(10911);
        return;
    }
    // Reached when an image of the right shape was built but its length differs from the old one;
    // target has not been written to.
    Raise(10912);
}
