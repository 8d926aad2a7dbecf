// Reading an archive's central directory. The file may be anything a user hands us:
// every length is checked against what was really read, nothing is trusted.
#include "zip/ZMWrkr.h"

#include "rtl/TempName.h"
#include "zip/ZMMsgStr.h"
#include "zip/ZMStructs.h"
#include "zip/ZMSys.h"
#include "zip/ZMUtils.h"
#include "zip/ZMXcpt.h"
#include "zipformat/EndSearch.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace zipformat;

// Must equal the 22 in OpenEndRecord's array reference, because ListDirectory passes it a buffer
// of this size.
constexpr int EocSize = EndRecord::FixedSize;
constexpr int CentralSize = CentralHeader::FixedSize;
constexpr int MaxEocSearch = EndRecord::MaxSearch;


// The value of a run of decimal digits, 0 when it is not one.
int32_t NumberOf(const AnsiString& s)
{
    // Zero doubles as "no number", so callers test for less than 1: "003" gives 3, while "IP" and
    // "" give 0.
    int32_t v = 0;
    if (s.empty() || !TryStrToInt(s, v))
        return 0;
    return v;
}

// Closes the archive whatever way the listing ends.
struct TFileCloser {
    // A reference, so the close acts on the worker's own FFileHandle and not on a copy.
    Platform::THandle& H;
    ~TFileCloser() { CloseFileHandle(H); }
};

} // namespace

// The list owns its entries through raw pointers, so every pointer handed out earlier dangles
// after this call.
void TZMWorker::ClearDirEntries()
{
    while (!FDirEntries.empty()) {
        delete FDirEntries.back();
        FDirEntries.pop_back();
    }
}

void TZMWorker::RaiseSpanningNotSupported() { throw EZipMaster::CreateNumber(11048, true); }

// Turns a short read into an exception carrying the caller's message number, so code after the
// call can use the whole buffer without checking a count.
void TZMWorker::ReadExact(void* buffer, uint32_t count, int32_t number)
{
    if (ReadHandleFully(FFileHandle, buffer, count) != count)
        throw EZipMaster::CreateNumber(number, true);
}

// Whether text is converted depends on FHostSystem and FMadeByVersion, so both must be set for the
// entry at hand before the call. Under cpAuto, host 0 converts, host 3 returns the text as it is,
// and host 11 converts only with version 50.
AnsiString TZMWorker::ConvertOEM(const AnsiString& text, bool toOEM)
{
    bool convert = (CodePage == cpAuto && FHostSystem == 0) || FHostSystem == 6 ||
                   (FHostSystem == 11 && FMadeByVersion == 50) || CodePage == cpOEM;
    if (!convert)
        return text;
    AnsiString r = toOEM ? Platform::WideToOem(Platform::AnsiToWide(text))
                         : Platform::WideToAnsi(Platform::OemToWide(text));
    // Converted text ends at its first NUL; text returned unconverted above keeps its full length.
    auto z = r.find('\0');
    if (z != AnsiString::npos)
        r.erase(z);
    return r;
}

// Returns normally only with the end record in the buffer, the file still open and FArchiveEnd
// set. Every other outcome is an exception. The record is first looked for in the last 22 bytes,
// then in the tail of the file; when both fail, the volume and file names decide which message is
// raised.
void TZMWorker::OpenEndRecord(uint8_t (&record)[22])
{
    // The quick return for a record at the very end never touches the comment, so a previous
    // archive's comment would survive without this.
    FZipComment.clear();
    FRawComment.clear();
    bool firstPart = false;

    // Beside the hold of a job whose temporary this is (see ProbeArchiveFile).
    FFileHandle = FileOpenBesideClaim(FReadName, Platform::fmOpenRead | Platform::fmShareDenyWrite);
    if (FFileHandle == Platform::InvalidHandle) {
        ReportNumberedMessage(11002, AnsiString());
        throw EZipMaster::CreateNumber(11001, true);
    }
    try {
        // A data descriptor signature followed directly by a local header signature marks the
        // first part of a set. The answer is used only if no end record turns up. Reading here
        // moves the file position, which is harmless because the seeks that follow count from the
        // end.
        uint8_t sig[8];
        if (ReadHandleFully(FFileHandle, sig, 8) == 8 && Get32(sig) == SigDataDescriptor &&
            Get32(sig + 4) == SigLocal)
            firstPart = true;

        // Seeking 22 bytes back from the end gives both the size and the position for the read
        // below: in a file of 100 bytes the seek returns 78, and 78 + 22 = 100. A file shorter
        // than the record makes the seek fail and ends up as -1.
        int64_t size = SeekFile64(FFileHandle, -EocSize, 2);
        if (size >= 0)
            size += EocSize;
        else
            size = -1;
        // Sizes of 4 GB and more are refused with 10205, a failed seek with 11036.
        if (size < 0 || (static_cast<uint64_t>(size) >> 32) != 0) {
            CloseFileHandle(FFileHandle);
            if (Verbose)
                DispatchReport(zrMessage, 0, "Opening EOC seek/size error " + IntToStr(size / 1048576) + "Mb", 0);
            throw EZipMaster::CreateNumber(size == -1 ? 11036 : 10205, true);
        }

        // Starts as the file size and is corrected further down when the record found in the tail
        // ends somewhere else.
        FArchiveEnd = size;
        FFileSize = size;
        if (ReadHandleFully(FFileHandle, record, EocSize) == EocSize && Get32(record) == SigEnd)
            return;

        // Search the tail for the record, the highest one wins.
        const int64_t n = size < MaxEocSearch ? size : MaxEocSearch;
        if (SeekFile64(FFileHandle, -n, 2) < 0)
            throw EZipMaster::CreateNumber(11008, true);
        std::vector<uint8_t> buf(static_cast<size_t>(n));
        ReadExact(buf.data(), static_cast<uint32_t>(n), 11011);
        auto last = [](const EndCandidate&, bool) { return EndVerdict::Take; };
        EndCandidate found;
        if (SearchEnd(buf.data(), buf.size(), 0, last, found)) {
            const int64_t p = static_cast<int64_t>(found.Offset);
            std::memcpy(record, found.Record, EocSize);
            const int64_t c = found.CommentLength;
            if (c > 0) {
                // The stored comment length may exceed what the file holds, so the copy is clipped
                // to the buffer: a length of 500 with 40 bytes left takes 40.
                int64_t avail = n - (p + EocSize);
                int64_t take = c < avail ? c : avail;
                FRawComment.assign(reinterpret_cast<const char*>(&buf[static_cast<size_t>(p + EocSize)]),
                                   static_cast<size_t>(take));
            }
            // Where the archive ends by its own record, counted within the buffer. With n = 1000,
            // p = 900 and no comment, end is 922, so FArchiveEnd moves back by 78. A comment cut
            // short puts end beyond n and moves FArchiveEnd past the file size instead.
            const int64_t end = p + EocSize + c;
            if (end != n) {
                FArchiveEnd += end - n;
                // Silence needs at most 511 trailing bytes, with none of them 0x2F or above.
                // Anything else, a cut comment included, reports 10204, yet the listing goes on.
                bool quiet = n - end >= 0 && n - end <= 511;
                for (int64_t i = end - 1; quiet && i < n; ++i)
                    if (buf[static_cast<size_t>(i)] >= 0x2F)
                        quiet = false;
                if (!quiet)
                    ReportNumberedMessage(10204, AnsiString());
            }
            return;
        }

        // No end record: tell the parts of split and spanned sets apart.
        CloseFileHandle(FFileHandle);
        // The volume label is asked first: "PKBACK# 003" gives 3.
        int32_t number = 0;
        if (FVolumeName.compare(0, 8, "PKBACK# ") == 0 && FVolumeName.size() > 8)
            number = NumberOf(FVolumeName.substr(8, 3));
        if (number < 1) {
            // Next comes the file name. "a.z02" gives 2 from its extension; "disk003.zip" has no
            // number after ".Z", so the three characters before the dot give 3. A dot inside a
            // directory name does not count as an extension.
            auto slash = FReadName.find_last_of("\\/:");
            auto dot = FReadName.rfind('.');
            if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash))
                dot = FReadName.size();
            AnsiString ext = UpperCase(FReadName.substr(dot));
            if (ext.compare(0, 2, ".Z") == 0)
                number = NumberOf(ext.substr(2));
            if (number < 1 && dot >= 3)
                number = NumberOf(FReadName.substr(dot - 3, 3));
        }
        if (!firstPart && number >= 1)
            throw EZipMaster::CreateNumberArgs(11038, {number});
        if (firstPart)
            throw EZipMaster::CreateNumber(number == 1 ? 11037 : 11045, true);
        throw EZipMaster::CreateNumber(11036, true);
    } catch (...) {
        // ListDirectory recognises a failed open by an invalid handle, so no exception may leave
        // the file open.
        CloseFileHandle(FFileHandle);
        throw;
    }
}

// Rebuilds FDirEntries from the archive named by ZipFileName. The end record locates the central
// directory, whose headers are then read strictly in sequence. The early exits return 0, a listing
// that was started returns ErrorCode.
int32_t TZMWorker::ListDirectory()
{
    bool failed = true;
    ClearDirEntries();
    FFileSize = 0;
    FZipComment.clear();
    ErrorCode = 0;
    // FHostSystem and FMadeByVersion are overwritten by each entry, so the last pair with a
    // nonzero host is kept here. It later decides how the archive comment is converted; hosts 3
    // then 0 leave 3.
    uint8_t lastHost = 0, lastVersion = 20;

    // An inactive worker only notes that a listing is wanted; the old entries are already gone by
    // now.
    if (!WorkerActive) {
        FPendingList = true;
        return 0;
    }

    uint8_t eoc[EocSize] = {};
    FReadName = ZipFileName;
    // Set beforehand so that one test below covers an empty name, a missing file and a failed
    // open.
    FFileHandle = Platform::InvalidHandle;
    if (!FReadName.empty() && ZMSys::FileExists(FReadName)) {
        try {
            OpenEndRecord(eoc);
        } catch (const EZipMaster& e) {
            ReportException(e);
        }
    }
    if (FFileHandle == Platform::InvalidHandle) {
        if (Events.OnDirUpdate)
            Events.OnDirUpdate(OwnerComponent);
        return 0;
    }

    BeginWaitCursor();
    {
        // Declared outside the try, so the file stays open through the handlers and the final
        // progress report but is closed before OnDirUpdate runs.
        TFileCloser closer{FFileHandle};
        try {
            const uint16_t thisDisk = Get16(eoc + EndRecord::Disk);
            const uint16_t centralDisk = Get16(eoc + EndRecord::DirDisk);
            const uint16_t total = Get16(eoc + EndRecord::Entries);
            const uint32_t centralSize = Get32(eoc + EndRecord::DirSize);
            const uint32_t centralOffset = Get32(eoc + EndRecord::DirOffset);
            const uint16_t commentLen = Get16(eoc + EndRecord::CommentLength);
            if (centralDisk != thisDisk)
                RaiseSpanningNotSupported();
            // The start is worked out backwards from the real end, which copes with data in front
            // of the archive. An end of 1000, directory size 150 and comment 10 give 1000 - 150 -
            // 22 - 10 = 818; a stored offset of 718 is then only reported, and reading starts at
            // 818. Oversized fields make the result negative, which is refused.
            const int64_t start = FArchiveEnd - centralSize - EocSize - commentLen;
            if (start != static_cast<int64_t>(centralOffset))
                ReportNumberedMessage(10203, AnsiString());
            if (start < 0 || SeekFile64(FFileHandle, start, 0) != start)
                throw EZipMaster::CreateNumber(10201, true);

            const AnsiString phase = MessageText(11409);
            DispatchReport(zrNewExtra, 9, phase, total);
            // With room for every entry, push_back below need not allocate, so it cannot throw
            // after the entry has been released.
            FDirEntries.reserve(total);

            auto shortRead = [&]() { throw EZipMaster::CreateNumber(thisDisk > 0 ? 11048 : 11013, true); };
            // Name, extra data and comment must each be read in full, even for an entry that is
            // dropped, or the next header would be read from the wrong place.
            for (uint32_t k = 1; k <= total; ++k) {
                uint8_t h[CentralSize];
                if (ReadHandleFully(FFileHandle, h, CentralSize) != CentralSize)
                    shortRead();
                if (Get32(h) != SigCentral)
                    throw EZipMaster::CreateNumber(11015, true);
                const uint16_t nameLen = Get16(h + CentralHeader::NameLength);
                const uint16_t extraLen = Get16(h + CentralHeader::ExtraLength);
                const uint16_t fileCommentLen = Get16(h + CentralHeader::CommentLength);
                const uint16_t flags = Get16(h + CentralHeader::Flags);
                // Any stored name length (up to 65535) is read: long names in valid archives are listed.
                AnsiString name(nameLen, '\0');
                if (nameLen)
                    ReadExact(name.data(), nameLen, 11017);
                // ConvertOEM looks at these two, so they are set before the name is converted.
                FMadeByVersion = h[CentralHeader::MadeBy];
                FHostSystem = h[CentralHeader::HostSystem];
                if (FHostSystem > 0) {
                    lastHost = FHostSystem;
                    lastVersion = FMadeByVersion;
                }
                const bool utf8 = (flags & FlagUtf8) != 0;
                // A name flagged as UTF-8 is not in any OEM code page.
                name = utf8 ? WideToAnsi(Utf8ToWide(name)) : ConvertOEM(name, false);

                // Held by a unique_ptr until it is listed, so a failing read or a dropped entry
                // frees it.
                auto entry = std::make_unique<ZipDirEntry>();
                std::memcpy(entry->Header, h + CentralHeader::MadeBy, sizeof(entry->Header));
                entry->FileName = ConvertSlashes(name, false);
                entry->Encrypted = (flags & FlagEncrypted) != 0;
                if (extraLen) {
                    entry->ExtraData.assign(extraLen, '\0');
                    ReadExact(entry->ExtraData.data(), extraLen, 10201);
                }
                if (fileCommentLen) {
                    AnsiString c(fileCommentLen, '\0');
                    ReadExact(c.data(), fileCommentLen, 11022);
                    entry->FileComment = utf8 ? WideToAnsi(Utf8ToWide(c)) : ConvertOEM(c, false);
                }
                const AnsiString& fn = entry->FileName;
                // A name that ends in its separator is a bare directory: "dir\" is dropped unless
                // UseDirOnlyEntries is set, "dir\a" is kept. The index k given to OnNewName counts
                // dropped entries too.
                auto last = fn.find_last_of("\\:");
                bool keep = UseDirOnlyEntries || last == AnsiString::npos || last + 1 < fn.size();
                if (keep) {
                    FDirEntries.push_back(entry.release());
                    if (Events.OnNewName)
                        Events.OnNewName(OwnerComponent, static_cast<int32_t>(k), *FDirEntries.back());
                }
                DispatchReport(zrExtraProgress, 9, phase, 1);
                if (CancelFlag)
                    throw EZipMaster::CreateNumber(11007, true);
            }

            // The end record must follow the last entry directly, which confirms that the entry
            // count and the lengths added up.
            uint8_t end[EocSize];
            if (ReadHandleFully(FFileHandle, end, EocSize) != EocSize)
                shortRead();
            if (Get32(end) != SigEnd)
                throw EZipMaster::CreateNumber(11011, true);
            // Reached only when everything was read; any exception or a cancel leaves it true and
            // clears ZipFileName below.
            failed = false;
        } catch (const EZipMaster& e) {
            ReportException(e);
        } catch (const EOutOfMemory&) {
            ReportNumberedMessage(10103, AnsiString());
        } catch (const std::bad_alloc&) {
            ReportNumberedMessage(10103, AnsiString());
        } catch (const Exception& e) {
            ReportNumberedMessage(10202, e.Message());
        } catch (const std::exception& e) {
            ReportNumberedMessage(10202, e.what());
        }
        // Sent after success and failure alike. The handler may throw, and the wait cursor has to
        // be ended in that case too.
        try {
            DispatchReport(zrEndOfBatch, 9, AnsiString(), 0);
        } catch (...) {
            EndWaitCursor();
            throw;
        }
        EndWaitCursor();
    }
    if (failed) {
        ZipFileName.clear();
    } else {
        // Restored before ConvertOEM, which chooses the comment's conversion by them.
        FHostSystem = lastHost;
        FMadeByVersion = lastVersion;
        FZipComment = ConvertOEM(FRawComment, false);
    }
    if (Events.OnDirUpdate)
        Events.OnDirUpdate(OwnerComponent);
    return ErrorCode;
}
