// What the self-extractor and the judgement of our temporary files read in a Windows program's
// headers: where its image ends, where its certificate table starts, and where our stub's mark lies.
// The file is read through source.ReadAt(pos, buffer, n), true when exactly n bytes at pos were read.
// No dependencies, no exceptions.
#pragma once

#include "zipformat/Bytes.h"
#include "zipformat/StubMark.h"

#include <cstring>

namespace zipformat {

namespace pe {
// The file offset of the NT headers ("PE\0\0", the file header, then the optional header);
// 0 when the file is no executable.
template <class Source>
uint64_t NtHeaders(Source& source, uint8_t (&fileHeader)[24])
{
    uint8_t dos[64];
    if (!source.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return 0;
    const uint64_t nt = Get32(dos + 60);
    if (nt == 0 || !source.ReadAt(nt, fileHeader, sizeof fileHeader) || std::memcmp(fileHeader, "PE\0\0", 4) != 0)
        return 0;
    return nt;
}
} // namespace pe

// The end of a PE image on disk: the end of the last section's raw data. 0 when not an executable
// (or cut inside its image).
template <class Source>
uint64_t PEImageEnd(Source& source, uint64_t fileSize)
{
    uint8_t fileHeader[24];
    const uint64_t nt = pe::NtHeaders(source, fileHeader);
    if (!nt)
        return 0;
    const unsigned sections = Get16(fileHeader + 4 + 2);
    const unsigned optionalSize = Get16(fileHeader + 4 + 16);
    if (sections == 0 || sections > 96)
        return 0;
    uint64_t end = 0;
    const uint64_t table = nt + 24 + optionalSize;
    for (unsigned i = 0; i < sections; ++i) {
        uint8_t section[40];
        if (!source.ReadAt(table + 40ull * i, section, sizeof section))
            return 0;
        const uint64_t rawSize = Get32(section + 16), rawOffset = Get32(section + 20);
        if (rawSize && rawOffset + rawSize > end)
            end = rawOffset + rawSize;
    }
    return end <= fileSize ? end : 0;
}

// Where the certificate table of a signed executable starts: it stands behind the image and runs to
// the end of the file. 0 when there is none.
template <class Source>
uint64_t PECertificateStart(Source& source, uint64_t fileSize)
{
    uint8_t fileHeader[24], magic[2];
    const uint64_t nt = pe::NtHeaders(source, fileHeader);
    if (!nt || !source.ReadAt(nt + 24, magic, 2))
        return 0;
    // The data directories follow the optional header's fixed part; the certificate table is entry 4,
    // its "address" a file offset.
    const unsigned directories = Get16(magic) == 0x10B ? 96 : Get16(magic) == 0x20B ? 112 : 0;
    uint8_t count[4], entry[8];
    if (!directories || Get16(fileHeader + 4 + 16) < directories + 5 * 8 || !source.ReadAt(nt + 24 + directories - 4, count, 4) ||
        Get32(count) < 5 || !source.ReadAt(nt + 24 + directories + 4 * 8, entry, 8))
        return 0;
    const uint64_t offset = Get32(entry), size = Get32(entry + 4);
    const uint64_t image = PEImageEnd(source, fileSize);
    if (size < 8 || image == 0 || offset < image || offset + size != fileSize)
        return 0;
    return offset;
}

// The head of a file that holds its program header and section table.
constexpr size_t StubHeadBytes = 4096;

// Where our stub's mark lies in a file starting with these bytes (its program header and section
// table), or -1 when it is no program with our mark's section.
inline int64_t StubMarkOffset(const uint8_t* head, size_t size)
{
    if (size < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return -1;
    const uint64_t nt = Get32(head + 0x3C);
    if (nt + 24 > size || Get32(head + nt) != 0x00004550)
        return -1;
    const uint32_t sections = Get16(head + nt + 6);
    const uint64_t table = nt + 24 + Get16(head + nt + 20);
    for (uint32_t i = 0; i < sections; ++i) {
        const uint64_t entry = table + uint64_t(i) * 40;
        if (entry + 40 > size)
            return -1;
        if (std::memcmp(head + entry, stubmark::SectionName, 8) == 0)
            return Get32(head + entry + 16) >= sizeof stubmark::Mark.Bytes ? int64_t(Get32(head + entry + 20)) : -1;
    }
    return -1;
}

} // namespace zipformat
