// Reading and checking the archive part's directory. Everything read here may be hostile:
// every offset and size is checked against the file before it is used.
#include "SfxCore.h"

#include "zipformat/CentralWalk.h"
#include "zipformat/ArchiveEnd.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace sfx {

using namespace zipformat;

namespace {

// Deflate cannot expand more than about 1032:1; anything beyond that claims a size it cannot hold.
constexpr uint64_t MaxRatio = 1100;

// Strict UTF-8: no overlong forms (which could spell '/' or '.' in other bytes), no surrogates,
// nothing above U+10FFFF.
bool ValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n is the number of bytes that follow the lead byte, or -1 for a byte that cannot lead.
        // 0xC0 and 0xC1 could only start overlong forms. The test against s.size() comes before
        // the loop because it reads up to s[i + n].
        const int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || c < 0xC2 || c > 0xF4 || i + n >= s.size())
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        // Four lead bytes narrow the range of the second byte. E0 80 AF would be an overlong '/',
        // ED A0 starts a surrogate, and F4 90 lies above U+10FFFF.
        const unsigned char second = s[i + 1];
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second >= 0x90))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace

// Walks the central directory once, filling one ZipEntry per header and checking it against its
// local header. What concerns several entries at once (double names, overlaps) is checked after
// the loop. On failure dir may hold the entries read so far. A null decoder selects Cp437ToUtf8
// for names that are not UTF-8.
bool ReadZipDirectory(IByteSource& src, uint64_t start, uint64_t limit, NameDecoder decoder, ZipDirectory& dir,
                      std::string& error)
{
    dir = {};
    ArchiveEnd end;
    if (!FindArchiveEnd(src, src.Size(), start, limit, end, error))
        return false;
    if (end.Entries == 0 && end.DirSize == 0)
        return true;
    // base is added to each offset the archive stores. It makes up for data put in front of an
    // archive whose offsets were not adjusted.
    const uint64_t base = end.Base;
    std::vector<uint8_t> cd(static_cast<size_t>(end.DirSize));
    if (end.DirSize && !src.ReadAt(end.DirOffset + base, cd.data(), cd.size()))
        return ArchiveDamaged(error, "the central directory cannot be read");
    const uint64_t dirStart = end.DirOffset + base;

    struct Range {
        uint64_t From, To;
    };
    std::vector<Range> ranges;
    std::vector<std::pair<std::string, size_t>> files; // folded name, entry
    std::vector<std::string> dirs;
    CentralWalk walk(cd.data(), cd.size());
    for (uint64_t n = 0; n < end.Entries; ++n) {
        CentralEntryBytes ce;
        const WalkStep step = walk.Next(ce);
        if (step == WalkStep::NoHeader)
            return ArchiveDamaged(error, "a central header is missing");
        if (step == WalkStep::Overrun)
            return ArchiveDamaged(error, "a central header runs past the directory");
        const size_t nameLen = ce.NameLength, extraLen = ce.ExtraLength;
        ZipEntry e;
        e.Flags = ce.U16(CentralHeader::Flags);
        e.Method = ce.U16(CentralHeader::Method);
        e.DosTime = ce.U16(CentralHeader::Time);
        e.DosDate = ce.U16(CentralHeader::Date);
        e.Crc = ce.U32(CentralHeader::Crc);
        e.CompressedSize = ce.U32(CentralHeader::CompressedSize);
        e.Size = ce.U32(CentralHeader::Size);
        uint64_t local = ce.U32(CentralHeader::LocalOffset);
        const unsigned madeBy = ce.Header[CentralHeader::HostSystem];
        const uint32_t external = ce.U32(CentralHeader::ExternalAttributes);
        std::string rawName(reinterpret_cast<const char*>(ce.Name()), nameLen);
        std::string unicodeName;
        // Extra fields: Zip64 sizes and offset, extended timestamp, Info-ZIP Unicode path.
        const uint8_t* x = ce.Extra();
        // A field that claims more bytes than remain ends the scan without an error; the fields
        // before it keep their effect.
        for (size_t k = 0; k + 4 <= extraLen;) {
            const unsigned tag = Get16(x + k), len = Get16(x + k + 2);
            if (k + 4 + len > extraLen)
                break;
            const uint8_t* d = x + k + 4;
            // The field holds only the values whose 32-bit place is 0xFFFFFFFF, in the order size,
            // compressed size, offset. q moves on only for a value that is present: if just the
            // offset overflowed, it is in the first eight bytes.
            if (tag == TagZip64) {
                size_t q = 0;
                if (e.Size == 0xFFFFFFFF) {
                    if (q + 8 > len)
                        return ArchiveDamaged(error, "a Zip64 field is too short");
                    e.Size = Get64(d + q), q += 8;
                }
                if (e.CompressedSize == 0xFFFFFFFF) {
                    if (q + 8 > len)
                        return ArchiveDamaged(error, "a Zip64 field is too short");
                    e.CompressedSize = Get64(d + q), q += 8;
                }
                if (local == 0xFFFFFFFF) {
                    if (q + 8 > len)
                        return ArchiveDamaged(error, "a Zip64 field is too short");
                    local = Get64(d + q), q += 8;
                }
            } else if (tag == TagTimestamp && len >= 5 && (d[0] & 1)) {
                // The value is signed, so a time before 1970 comes out negative.
                e.UnixTime = static_cast<int32_t>(Get32(d + 1));
            } else if (tag == TagUnicodePath && len >= 5 && d[0] == 1 &&
                       Get32(d + 1) == crc32(0, reinterpret_cast<const Bytef*>(rawName.data()), nameLen)) {
                // The field repeats the CRC of the raw name it was written for. If the raw name
                // was changed afterwards, the CRC differs and the field is ignored.
                unicodeName.assign(reinterpret_cast<const char*>(d + 5), len - 5);
            }
            k += 4 + len;
        }

        // Names without the UTF-8 flag are in the OEM code page when made on DOS, OS/2 or Windows;
        // Info-ZIP on Unix and macOS writes them in UTF-8 without setting the flag.
        const bool dosLike = madeBy == 0 || madeBy == 6 || madeBy == 10 || madeBy == 11 || madeBy == 14;
        // The order matters: a valid Unicode path wins, then the flag or UTF-8 bytes from a system
        // that is not DOS-like, then the OEM decoder. DOS-like bytes C3 A9 without the flag are
        // therefore two OEM characters, not one letter.
        std::string name;
        if (!unicodeName.empty() && ValidUtf8(unicodeName))
            name = unicodeName;
        else if ((e.Flags & FlagUtf8) || (!dosLike && ValidUtf8(rawName)))
            name = rawName;
        else
            name = decoder ? decoder(rawName) : Cp437ToUtf8(rawName);
        // The flag is only a claim, so the chosen name is checked again here. A zero byte would
        // cut the path short where it is passed on as a C string.
        if (!ValidUtf8(name) || name.find('\0') != std::string::npos) {
            error = "The archive holds an entry with an invalid name.";
            return false;
        }
        if (!MakeSafeRelativePath(name, e.Path)) {
            error = "The archive holds an entry that would be written outside the extraction folder: " + name;
            return false;
        }
        // This has to look at name, since MakeSafeRelativePath has dropped the trailing slash from
        // e.Path. name.back() is valid because an empty name was refused above.
        e.IsDir = name.back() == '/' || name.back() == '\\' || (dosLike && (external & 0x10));
        // Keeps the DOS bits read-only, hidden, system and archive; the folder bit 0x10 is already
        // expressed by IsDir.
        if (dosLike)
            e.Attributes = external & 0x27;
        if (e.Flags & (FlagEncrypted | FlagStrongEncryption)) {
            error = "The archive holds encrypted entries, which this program cannot extract: " + name;
            return false;
        }
        if (e.Method != 0 && e.Method != 8) {
            error = "The archive holds an entry packed with an unsupported method: " + name;
            return false;
        }
        if (e.IsDir ? e.Size != 0 : (e.Method == 0 && e.CompressedSize != e.Size))
            return ArchiveDamaged(error, "an entry's sizes do not agree");
        // Dividing the size avoids a product that could overflow. A claimed 0x7FFFFFFF bytes gives
        // 1952257, so about that many compressed bytes must exist.
        if (e.Size / MaxRatio > e.CompressedSize + 1)
            return ArchiveDamaged(error, "an entry claims an impossible expansion");

        // The local header must lie in the archive part, before the directory, and agree with the central one.
        uint8_t lh[LocalHeader::FixedSize];
        local += base;
        // local is compared with dirStart before the subtraction, which would otherwise wrap and
        // make a header behind the directory look roomy.
        if (local < start || local > dirStart || dirStart - local < sizeof lh || !src.ReadAt(local, lh, sizeof lh) ||
            Get32(lh) != SigLocal)
            return ArchiveDamaged(error, "a local header is missing");
        if (Get16(lh + LocalHeader::Method) != e.Method || Get16(lh + LocalHeader::NameLength) != nameLen)
            return ArchiveDamaged(error, "a local header does not match its central header");
        // The extra length comes from the local header because it may differ from the central one;
        // using extraLen here could point into the wrong bytes.
        e.DataOffset =
            local + sizeof lh + Get16(lh + LocalHeader::NameLength) + Get16(lh + LocalHeader::ExtraLength);
        if (e.DataOffset > dirStart || e.CompressedSize > dirStart - e.DataOffset)
            return ArchiveDamaged(error, "an entry's data runs into the central directory");
        ranges.push_back({local, e.DataOffset + e.CompressedSize});

        // Two entries for one name (or a name that is both file and folder) would race and overwrite.
        std::string key;
        // Folds ASCII letters, so that "a.txt" and "A.TXT" count as one name, as they do on
        // Windows.
        for (char c : e.Path)
            key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        // Records every parent folder, also those without an entry of their own: "a/b/c.txt" adds
        // "a" and "a/b".
        for (size_t s = key.find('/'); s != std::string::npos; s = key.find('/', s + 1))
            dirs.push_back(key.substr(0, s));
        if (e.IsDir) {
            dirs.push_back(key);
        } else {
            // The index is the place the entry is about to take, so this must run before the
            // push_back below.
            files.emplace_back(key, dir.Entries.size());
            dir.TotalSize += e.Size;
        }
        dir.Entries.push_back(std::move(e));
    }
    // The declared number of entries has to use up the directory exactly; bytes left over are
    // refused.
    if (walk.Position() != cd.size())
        return ArchiveDamaged(error, "the central directory size does not add up");
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    // Sorting has put equal names side by side. Only files are compared, so a folder may be listed
    // repeatedly.
    const auto twice = std::adjacent_find(files.begin(), files.end(),
                                          [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != files.end())
        return ArchiveDamaged(error, "it holds the name " + dir.Entries[(twice + 1)->second].Path + " twice");
    // With files "a" and "a/b", the second has put "a" into dirs, and the search finds the first
    // there.
    for (const auto& f : files)
        if (std::binary_search(dirs.begin(), dirs.end(), f.first))
            return ArchiveDamaged(error, "a name stands for a file and a folder");
    // Once sorted by start, comparing neighbours is enough: if each range starts no earlier than
    // the one before it ends, no two can overlap. Ranges that just touch are allowed.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.From < b.From; });
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].From < ranges[i - 1].To)
            return ArchiveDamaged(error, "entries overlap");
    return true;
}

} // namespace sfx
