// Reading and checking the archive part's directory. Everything read here may be hostile:
// every offset and size is checked against the file before it is used.
#include "SfxCore.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace sfx {

using SFXLayout::Get16;
using SFXLayout::Get32;

namespace {

constexpr uint32_t SigLocal = 0x04034B50, SigCentral = 0x02014B50, SigEnd = 0x06054B50;
constexpr uint32_t SigEnd64 = 0x06064B50, SigLocator64 = 0x07064B50;
// Deflate cannot expand more than about 1032:1; anything beyond that claims a size it cannot hold.
constexpr uint64_t MaxRatio = 1100;

uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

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
        const int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || c < 0xC2 || c > 0xF4 || i + n >= s.size())
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        const unsigned char second = s[i + 1];
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second >= 0x90))
            return false;
        i += n + 1;
    }
    return true;
}

struct EndRecord {
    uint64_t Position = 0; // of the end record (or of the Zip64 end record)
    uint64_t Entries = 0, DirSize = 0, DirOffset = 0;
    uint64_t Base = 0; // what the offsets are moved by (the bytes in front of an archive written alone)
};

bool Damaged(std::string& error, const std::string& why)
{
    error = std::string("The archive is damaged: ") + why + ".";
    return false;
}

// Reads the end record at pos (and its Zip64 record) and checks that a central directory stands where
// it points, inside the archive part. False with the reason when the candidate cannot be trusted.
bool ReadEndCandidate(IByteSource& src, uint64_t start, uint64_t pos, const uint8_t* r, EndRecord& end,
                      std::string& error)
{
    if (Get16(r + 4) != Get16(r + 6) || Get16(r + 8) != Get16(r + 10))
        return Damaged(error, "no end of central directory");
    if (Get16(r + 4) != 0)
        return Damaged(error, "archives on several disks are not supported");
    end = {};
    end.Position = pos;
    end.Entries = Get16(r + 10);
    end.DirSize = Get32(r + 12);
    end.DirOffset = Get32(r + 16);
    if (end.Entries == 0xFFFF || end.DirSize == 0xFFFFFFFF || end.DirOffset == 0xFFFFFFFF) {
        uint8_t loc[20], e64[56];
        if (pos >= start + 20 && src.ReadAt(pos - 20, loc, 20) && Get32(loc) == SigLocator64) {
            uint64_t at = Get64(loc + 8);
            // The Zip64 record stands right before its locator; its offset may count from the archive part.
            const uint64_t expected = pos - 20 - 56;
            if (at != expected && at + start == expected)
                at = expected;
            if (pos < start + 20 + 56 || at != expected || !src.ReadAt(at, e64, 56) || Get32(e64) != SigEnd64)
                return Damaged(error, "the Zip64 end record is missing");
            end.Position = at;
            end.Entries = Get64(e64 + 32);
            end.DirSize = Get64(e64 + 40);
            end.DirOffset = Get64(e64 + 48);
        } // else a plain record whose fields happen to be at their maximum
    }
    if (end.Entries == 0 && end.DirSize == 0) {
        // An empty archive, as the writer leaves it before the engine adds entries: its (empty)
        // directory starts where the record stands, counted from the file's or the archive's start.
        if (end.DirOffset == end.Position || end.DirOffset + start == end.Position)
            return true;
        return Damaged(error, "no central directory where the end record points");
    }
    if (end.DirSize > end.Position || end.DirOffset > end.Position - end.DirSize)
        return Damaged(error, "the central directory lies outside the file");
    if (end.Entries > end.DirSize / 46)
        return Damaged(error, "the entry count does not fit the central directory");
    // Offsets count from the start of the file; an archive written with offsets that count from
    // its own start is moved by the bytes in front of it.
    const uint64_t gap = end.Position - (end.DirOffset + end.DirSize);
    uint8_t sig[4];
    if (!(end.DirOffset >= start && src.ReadAt(end.DirOffset, sig, 4) && Get32(sig) == SigCentral)) {
        end.Base = gap;
        if (!(gap && src.ReadAt(end.DirOffset + gap, sig, 4) && Get32(sig) == SigCentral))
            return Damaged(error, "no central directory where the end record points");
    }
    if (end.DirOffset + end.Base < start)
        return Damaged(error, "the central directory lies outside the archive");
    return true;
}

// The end record, searched for as Info-ZIP does: back from the end of the archive part through the
// last 64 KiB plus the record, so that data behind the archive (a code signature, a stray byte)
// does not hide it. Only a candidate whose comment fits and whose directory checks out is taken:
// the one that ends the archive part (allowing the zero padding of up to 7 bytes that aligns a
// certificate table) if there is one, else the last in the file.
bool FindEnd(IByteSource& src, uint64_t start, uint64_t limit, EndRecord& end, std::string& error)
{
    if (limit > src.Size() || limit < start + 22)
        return Damaged(error, "no end of central directory");
    const uint64_t tail = std::min<uint64_t>(limit - start, 22 + 65535);
    std::vector<uint8_t> buf(tail);
    if (!src.ReadAt(limit - tail, buf.data(), tail))
        return Damaged(error, "the end of the file cannot be read");
    bool found = false;
    std::string firstError;
    for (size_t i = tail - 22 + 1; i-- > 0;) {
        const uint8_t* r = buf.data() + i;
        if (Get32(r) != SigEnd)
            continue;
        const uint64_t pos = limit - tail + i;
        const size_t recordEnd = i + 22 + Get16(r + 20);
        if (recordEnd > tail)
            continue; // its comment would run past the end
        EndRecord candidate;
        std::string why;
        if (!ReadEndCandidate(src, start, pos, r, candidate, why)) {
            if (firstError.empty())
                firstError = why;
            continue;
        }
        bool endsArchive = tail - recordEnd < 8;
        for (size_t k = recordEnd; endsArchive && k < tail; ++k)
            endsArchive = buf[k] == 0;
        if (endsArchive) {
            end = candidate;
            return true;
        }
        if (!found) {
            end = candidate;
            found = true;
        }
    }
    if (found)
        return true;
    error = firstError;
    return firstError.empty() ? Damaged(error, "no end of central directory") : false;
}

} // namespace

bool ReadZipDirectory(IByteSource& src, uint64_t start, uint64_t limit, NameDecoder decoder, ZipDirectory& dir,
                      std::string& error)
{
    dir = {};
    EndRecord end;
    if (!FindEnd(src, start, limit, end, error))
        return false;
    if (end.Entries == 0 && end.DirSize == 0)
        return true;
    const uint64_t base = end.Base;
    std::vector<uint8_t> cd(static_cast<size_t>(end.DirSize));
    if (end.DirSize && !src.ReadAt(end.DirOffset + base, cd.data(), cd.size()))
        return Damaged(error, "the central directory cannot be read");
    const uint64_t dirStart = end.DirOffset + base;

    struct Range {
        uint64_t From, To;
    };
    std::vector<Range> ranges;
    std::vector<std::pair<std::string, size_t>> files; // folded name, entry
    std::vector<std::string> dirs;
    size_t p = 0;
    for (uint64_t n = 0; n < end.Entries; ++n) {
        if (cd.size() - p < 46 || Get32(&cd[p]) != SigCentral)
            return Damaged(error, "a central header is missing");
        const uint8_t* h = &cd[p];
        const size_t nameLen = Get16(h + 28), extraLen = Get16(h + 30), commentLen = Get16(h + 32);
        if (cd.size() - p - 46 < nameLen + extraLen + commentLen)
            return Damaged(error, "a central header runs past the directory");
        ZipEntry e;
        e.Flags = Get16(h + 8);
        e.Method = Get16(h + 10);
        e.DosTime = Get16(h + 12);
        e.DosDate = Get16(h + 14);
        e.Crc = Get32(h + 16);
        e.CompressedSize = Get32(h + 20);
        e.Size = Get32(h + 24);
        uint64_t local = Get32(h + 42);
        const unsigned madeBy = h[5];
        const uint32_t external = Get32(h + 38);
        std::string rawName(reinterpret_cast<const char*>(h + 46), nameLen);
        std::string unicodeName;
        // Extra fields: Zip64 sizes and offset, extended timestamp, Info-ZIP Unicode path.
        const uint8_t* x = h + 46 + nameLen;
        for (size_t k = 0; k + 4 <= extraLen;) {
            const unsigned tag = Get16(x + k), len = Get16(x + k + 2);
            if (k + 4 + len > extraLen)
                break;
            const uint8_t* d = x + k + 4;
            if (tag == 0x0001) {
                size_t q = 0;
                if (e.Size == 0xFFFFFFFF) {
                    if (q + 8 > len)
                        return Damaged(error, "a Zip64 field is too short");
                    e.Size = Get64(d + q), q += 8;
                }
                if (e.CompressedSize == 0xFFFFFFFF) {
                    if (q + 8 > len)
                        return Damaged(error, "a Zip64 field is too short");
                    e.CompressedSize = Get64(d + q), q += 8;
                }
                if (local == 0xFFFFFFFF) {
                    if (q + 8 > len)
                        return Damaged(error, "a Zip64 field is too short");
                    local = Get64(d + q), q += 8;
                }
            } else if (tag == 0x5455 && len >= 5 && (d[0] & 1)) {
                e.UnixTime = static_cast<int32_t>(Get32(d + 1));
            } else if (tag == 0x7075 && len >= 5 && d[0] == 1 &&
                       Get32(d + 1) == crc32(0, reinterpret_cast<const Bytef*>(rawName.data()), nameLen)) {
                unicodeName.assign(reinterpret_cast<const char*>(d + 5), len - 5);
            }
            k += 4 + len;
        }
        p += 46 + nameLen + extraLen + commentLen;

        // Names without the UTF-8 flag are in the OEM code page when made on DOS, OS/2 or Windows;
        // Info-ZIP on Unix and macOS writes them in UTF-8 without setting the flag.
        const bool dosLike = madeBy == 0 || madeBy == 6 || madeBy == 10 || madeBy == 11 || madeBy == 14;
        std::string name;
        if (!unicodeName.empty() && ValidUtf8(unicodeName))
            name = unicodeName;
        else if ((e.Flags & 0x0800) || (!dosLike && ValidUtf8(rawName)))
            name = rawName;
        else
            name = decoder ? decoder(rawName) : Cp437ToUtf8(rawName);
        if (!ValidUtf8(name) || name.find('\0') != std::string::npos) {
            error = "The archive holds an entry with an invalid name.";
            return false;
        }
        if (!MakeSafeRelativePath(name, e.Path)) {
            error = "The archive holds an entry that would be written outside the extraction folder: " + name;
            return false;
        }
        e.IsDir = name.back() == '/' || name.back() == '\\' || (dosLike && (external & 0x10));
        if (dosLike)
            e.Attributes = external & 0x27;
        if (e.Flags & 0x0041) {
            error = "The archive holds encrypted entries, which this program cannot extract: " + name;
            return false;
        }
        if (e.Method != 0 && e.Method != 8) {
            error = "The archive holds an entry packed with an unsupported method: " + name;
            return false;
        }
        if (e.IsDir ? e.Size != 0 : (e.Method == 0 && e.CompressedSize != e.Size))
            return Damaged(error, "an entry's sizes do not agree");
        if (e.Size / MaxRatio > e.CompressedSize + 1)
            return Damaged(error, "an entry claims an impossible expansion");

        // The local header must lie in the archive part, before the directory, and agree with the central one.
        uint8_t lh[30];
        local += base;
        if (local < start || local > dirStart || dirStart - local < 30 || !src.ReadAt(local, lh, 30) ||
            Get32(lh) != SigLocal)
            return Damaged(error, "a local header is missing");
        if (Get16(lh + 8) != e.Method || Get16(lh + 26) != nameLen)
            return Damaged(error, "a local header does not match its central header");
        e.DataOffset = local + 30 + Get16(lh + 26) + Get16(lh + 28);
        if (e.DataOffset > dirStart || e.CompressedSize > dirStart - e.DataOffset)
            return Damaged(error, "an entry's data runs into the central directory");
        ranges.push_back({local, e.DataOffset + e.CompressedSize});

        // Two entries for one name (or a name that is both file and folder) would race and overwrite.
        std::string key;
        for (char c : e.Path)
            key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        for (size_t s = key.find('/'); s != std::string::npos; s = key.find('/', s + 1))
            dirs.push_back(key.substr(0, s));
        if (e.IsDir) {
            dirs.push_back(key);
        } else {
            files.emplace_back(key, dir.Entries.size());
            dir.TotalSize += e.Size;
        }
        dir.Entries.push_back(std::move(e));
    }
    if (p != cd.size())
        return Damaged(error, "the central directory size does not add up");
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    const auto twice = std::adjacent_find(files.begin(), files.end(),
                                          [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != files.end())
        return Damaged(error, "it holds the name " + dir.Entries[(twice + 1)->second].Path + " twice");
    for (const auto& f : files)
        if (std::binary_search(dirs.begin(), dirs.end(), f.first))
            return Damaged(error, "a name stands for a file and a folder");
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.From < b.From; });
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].From < ranges[i - 1].To)
            return Damaged(error, "entries overlap");
    return true;
}

} // namespace sfx
