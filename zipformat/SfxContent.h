// What a file under our temporary name holds, judged by its content alone: nothing, or our stub with
// no archive that the self-extractor's own search finds behind it (what a job leaves when it ends
// half-way: removable); our stub with an archive that search finds (a self-extractor, kept wherever
// it lies, signed or followed by other bytes); or anything else (not ours).
#pragma once

#include "zipformat/ArchiveEnd.h"
#include "zipformat/PEImage.h"

namespace zipformat {

enum class SfxContent { Foreign, Unfinished, Whole };

// The file is read through source.ReadAt(pos, buffer, n), true when exactly n bytes at pos were read.
template <class Source>
SfxContent JudgeSfxContent(Source& source, uint64_t fileSize)
{
    if (fileSize == 0)
        return SfxContent::Unfinished; // ended right after its name was taken
    uint8_t head[StubHeadBytes];
    const size_t n = fileSize < sizeof head ? size_t(fileSize) : sizeof head;
    if (!source.ReadAt(0, head, n))
        return SfxContent::Foreign;
    const int64_t mark = StubMarkOffset(head, n);
    if (mark < 0)
        return SfxContent::Foreign;
    constexpr size_t markSize = sizeof stubmark::Mark.Bytes;
    if (uint64_t(mark) + markSize > fileSize)
        return SfxContent::Unfinished; // ended while its stub was written: the section table says whose
    uint8_t bytes[markSize];
    if (!source.ReadAt(uint64_t(mark), bytes, markSize) || std::memcmp(bytes, stubmark::Mark.Bytes, markSize) != 0)
        return SfxContent::Foreign;
    const uint64_t image = PEImageEnd(source, fileSize);
    if (image == 0)
        return SfxContent::Unfinished; // ended inside the stub's image
    // As the self-extractor reads it: behind its image, up to its code signature when it is signed.
    const uint64_t certificates = PECertificateStart(source, fileSize);
    ArchiveEnd end;
    std::string error;
    return FindArchiveEnd(source, fileSize, image, certificates ? certificates : fileSize, end, error)
               ? SfxContent::Whole
               : SfxContent::Unfinished;
}

} // namespace zipformat
