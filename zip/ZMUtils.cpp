/*
 * Holds the path, handle and archive-probing helpers; none of them keeps state between calls.
 * ConvertSlashes, SetTrailingDelimiter and ParentLength walk a path forwards with a lead-byte
 * test, so the second byte of a double-byte character is not taken for a delimiter.
 * CreateFolderPath builds on the last two and recurses from the wanted folder up to the first one
 * that exists, then creates downwards. ProbeArchiveFile opens a file and hands it to Probe, which
 * classifies the first four bytes, looks for an end record and lets CheckCentral follow its
 * offsets, all adding bits to one flag set.
 */
#include "zip/ZMUtils.h"

#include "rtl/TempName.h"
#include "zipformat/EndSearch.h"

#include <algorithm>
#include <vector>

namespace {

// Has the TLeadBytePredicate shape, so the overloads without a predicate can pass it on.
bool SystemLeadByte(unsigned char c) { return Platform::IsLeadByte(c); }

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

using namespace zipformat;

// Length of the parent of a folder: up to and including its last delimiter or ":".
size_t ParentLength(const AnsiString& folder, TLeadBytePredicate isLeadByte)
{
    // "C:\a\b" gives 5, the length of "C:\a\"; "C:" gives 2, its whole length; a plain name gives
    // 0, an empty parent.
    size_t parent = 0;
    for (size_t i = 0; i < folder.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(folder[i]);
        if (isLeadByte(c) && i + 1 < folder.size()) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/' || c == ':')
            parent = i + 1;
    }
    return parent;
}

// Signed wrapper, so that results compare directly with the signed record sizes used below.
int32_t ReadFully(Platform::THandle h, void* buffer, int32_t count)
{
    return static_cast<int32_t>(ReadHandleFully(h, buffer, static_cast<uint32_t>(count)));
}

// The central directory check of a single-disk end record (bytes at eocd): 0x40 when a
// central header stands at its offset, 0x20 when that header leads to a local header.
void CheckCentral(Platform::THandle h, const uint8_t* eocd, TArchiveProbeFlags& flags)
{
    // Offsets are taken from the start of this file, which fits only when the directory lies on
    // the same disk as the end record; Probe tests that before calling.
    uint32_t centralOffset = Get32(eocd + EndRecord::DirOffset);
    if (SeekFile64(h, static_cast<int64_t>(centralOffset), 0) < 0)
        return;
    uint8_t central[CentralHeader::FixedSize];
    if (ReadFully(h, central, CentralHeader::FixedSize) != CentralHeader::FixedSize || Get32(central) != SigCentral)
        return;
    flags |= apfCentralAtOffset;
    // The first entry's local header offset can be followed here only if the entry starts on this
    // very disk.
    if (Get16(central + CentralHeader::DiskStart) != Get16(eocd + EndRecord::Disk))
        return;
    if (SeekFile64(h, static_cast<int64_t>(Get32(central + CentralHeader::LocalOffset)), 0) < 0)
        return;
    uint8_t local[4];
    if (ReadFully(h, local, 4) == 4 && Get32(local) == SigLocal)
        flags |= apfLocalAtCentral;
}

TArchiveProbeFlags Probe(Platform::THandle h)
{
    TArchiveProbeFlags flags = 0;
    uint8_t head[4];
    // Fewer than four bytes cannot hold any signature, so no flag is set.
    if (ReadFully(h, head, 4) < 4)
        return 0;
    uint32_t first = Get32(head);
    if (head[0] == 'M' && head[1] == 'Z')
        flags |= apfExecutable;
    else if (first == SigLocal)
        flags |= apfLocalHeaderFirst;
    else if (first == SigCentral)
        flags |= apfCentralFirst;
    else if (first == SigDataDescriptor)
        flags |= apfDataDescFirst;

    // 22 is the size of an end record without a comment. In a shorter file the move fails, and
    // what the first bytes told is the whole result.
    int64_t tail = SeekFile64(h, -22, 2);
    if (tail < 0)
        return flags;
    bool endAtVeryEnd = false;
    uint8_t eocd[22];
    if (ReadFully(h, eocd, 22) == 22 && Get32(eocd) == SigEnd) {
        endAtVeryEnd = true;
        flags |= apfEndFound;
        if (Get16(eocd + EndRecord::CommentLength) == 0)
            flags |= apfEndAtFileEnd;
        if (Get16(eocd + EndRecord::Disk) == Get16(eocd + EndRecord::DirDisk)) {
            CheckCentral(h, eocd, flags);
            return flags;
        }
        // 0x1F keeps the four first-bytes bits and apfEndAtFileEnd; apfEndFound and the two
        // directory bits are dropped, and the tail is searched for a single-disk record.
        flags &= 0x1F; // a multi-disk end record says nothing about this file's directory
    }

    // Search the tail for an end record followed by a comment: the last on a single disk is checked.
    const int64_t fileSize = tail + 22;
    const int64_t n = std::min<int64_t>(fileSize, EndRecord::MaxSearch);
    std::vector<uint8_t> buffer(static_cast<size_t>(n));
    if (SeekFile64(h, fileSize - n, 0) >= 0 && ReadFully(h, buffer.data(), static_cast<int32_t>(n)) == n) {
        // Called for the candidates of the search: Pass rejects one and lets the search go on,
        // Take accepts it. A multi-disk candidate loses the found bit again before it is passed
        // over.
        auto judge = [&flags](const EndCandidate& c, bool) {
            flags |= apfEndFound;
            if (c.CommentFits && c.Behind == 0)
                flags |= apfEndAtFileEnd;
            if (Get16(c.Record + EndRecord::Disk) != Get16(c.Record + EndRecord::DirDisk)) {
                flags &= 0x1F;
                return EndVerdict::Pass;
            }
            return EndVerdict::Take;
        };
        EndCandidate found;
        if (SearchEnd(buffer.data(), buffer.size(), static_cast<uint64_t>(fileSize - n), judge, found))
            CheckCentral(h, found.Record, flags);
    }
    // The mask above may have cleared the found bit although an end record does stand at the very
    // end; without this a last split part would look as if it had none.
    if (endAtVeryEnd && !(flags & apfEndFound))
        flags |= apfEndFound;
    return flags;
}

} // namespace

uint32_t ReadHandleFully(Platform::THandle handle, void* buffer, uint32_t count)
{
    auto read = [handle](uint8_t* p, int32_t n) { return Platform::FileRead(handle, p, n); };
    return static_cast<uint32_t>(ReadFull(read, buffer, count));
}

bool FolderExists(const AnsiString& path)
{
    if (path.empty())
        return true;
    // -1 has every bit set, so it must be ruled out before the directory bit is tested.
    int32_t attr = Platform::FileGetAttr(path);
    return attr != -1 && (attr & Platform::faDirectory) != 0;
}

bool CreateFolderPath(const AnsiString& path)
{
    if (path.empty())
        return true;
    // Without the trailing delimiter the parent search stops before the last name. With it,
    // "C:\a\" would be its own parent and be taken for a bare drive.
    AnsiString folder = SetTrailingDelimiter(path, false);
    if (FolderExists(folder))
        return true;
    AnsiString parent = folder.substr(0, ParentLength(folder, SystemLeadByte));
    if (parent == folder) // a bare drive such as C:
        return true;
    // Parents first, as a folder can only be created inside an existing one. Each call works on a
    // shorter path, which ends the recursion.
    if (!CreateFolderPath(parent))
        return false;
    return Platform::CreateDir(folder);
}

// Replaces single bytes in a copy, so the length does not change.
AnsiString ConvertSlashes(const AnsiString& path, bool toForward, TLeadBytePredicate isLeadByte)
{
    AnsiString out = path;
    const char from = toForward ? '\\' : '/';
    const char to = toForward ? '/' : '\\';
    for (size_t i = 0; i < out.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(out[i]))) {
            ++i; // the trail byte may look like a slash
            continue;
        }
        if (out[i] == from)
            out[i] = to;
    }
    return out;
}

AnsiString ConvertSlashes(const AnsiString& path, bool toForward)
{
    return ConvertSlashes(path, toForward, SystemLeadByte);
}

AnsiString SetTrailingDelimiter(const AnsiString& path, bool wanted, TLeadBytePredicate isLeadByte)
{
    if (path.empty())
        return wanted ? AnsiString("\\") : AnsiString();
    // Remembers the last delimiter seen: "a/b" becomes "a/b/", while a path without one, such as
    // "a", gets a backslash.
    char kind = '\\';
    bool lastIsDelimiter = false;
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        // The last byte alone cannot tell whether it is a delimiter or a trail byte, hence the
        // scan from the start.
        if (isLeadByte(static_cast<unsigned char>(c))) {
            ++i;
            lastIsDelimiter = false;
            continue;
        }
        lastIsDelimiter = IsDelimiter(c);
        if (lastIsDelimiter)
            kind = c;
    }
    if (lastIsDelimiter && !wanted)
        return path.substr(0, path.size() - 1);
    if (!lastIsDelimiter && wanted)
        return path + kind;
    return path;
}

AnsiString SetTrailingDelimiter(const AnsiString& path, bool wanted)
{
    return SetTrailingDelimiter(path, wanted, SystemLeadByte);
}

AnsiString JoinPath(const AnsiString& folder, const AnsiString& name)
{
    AnsiString out = folder;
    // back() and front() need non-empty strings. With either part empty, or after a drive colon,
    // the two are joined unchanged; "a\" and "\b" give "a\b".
    if (!out.empty() && out.back() != ':' && !name.empty()) {
        bool folderEnds = out.back() == '\\';
        bool nameBegins = name.front() == '\\';
        if (folderEnds && nameBegins)
            out.pop_back();
        else if (!folderEnds && !nameBegins)
            out += '\\';
    }
    return out + name;
}

void CloseFileHandle(Platform::THandle& handle)
{
    if (handle == Platform::InvalidHandle)
        return;
    Platform::THandle old = handle;
    // Cleared before the close, so the caller's variable never names a closed handle and a second
    // call does nothing.
    handle = Platform::InvalidHandle;
    Platform::FileClose(old);
}

bool IsXPOrLater()
{
    Platform::TOSVersion v = Platform::GetOSVersion();
    // 5.0 fails, 5.1 and 6.0 pass.
    return v.Major > 5 || (v.Major == 5 && v.Minor >= 1);
}

TArchiveProbeFlags ProbeArchiveFile(const AnsiString& fileName)
{
    // The archive may be a job's temporary, which its hold keeps from deletion: read beside that hold
    // (and nobody else's).
    Platform::THandle h = FileOpenBesideClaim(fileName, Platform::fmOpenRead | Platform::fmShareDenyWrite);
    if (h == Platform::InvalidHandle)
        return apfOpenFailed;
    TArchiveProbeFlags result;
    try {
        result = Probe(h);
    } catch (...) {
        // Turned into a code, so the handle is still closed below and callers need to test only
        // for a negative result.
        result = apfException;
    }
    Platform::FileClose(h);
    return result;
}
