// Finding the header behind the stub's own image, and the names of the archive's entries.
#include "SfxCore.h"

#include "zipformat/PEImage.h"

#include "rtl/Utf8Unit.h"

#include <cstring>

namespace sfx {

using SFXLayout::Get16;
using SFXLayout::Get32;

// The two comparisons avoid adding offset and count, which could wrap. With FSize 10 and offset 8,
// a count of 2 passes and 3 is refused. An offset equal to FSize passes with count 0.
bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > FSize || count > FSize - offset)
        return false;
    // memcpy may not be given a null pointer even for zero bytes, so an empty read skips it.
    if (count)
        std::memcpy(buffer, FData + offset, count);
    return true;
}

uint64_t PEImageEnd(IByteSource& source) { return zipformat::PEImageEnd(source, source.Size()); }

uint64_t PECertificateStart(IByteSource& source) { return zipformat::PECertificateStart(source, source.Size()); }

// Reads the fixed part first, checks the lengths in it, and only then reads the whole header with
// its trailer. An offset of 0 means that no image end was found. Use s only after a true result: a
// bad detached record is noticed when s has already been filled in.
bool ReadSfxHeader(IByteSource& source, uint64_t offset, SfxSettings& s, std::string& error)
{
    using namespace SFXLayout;
    uint8_t h[MaxHeaderSize + TrailerSize];
    if (offset == 0 || !source.ReadAt(offset, h, FixedSize) || Get32(h) != HeaderSignature) {
        error = "The file holds no self-extractor header.";
        return false;
    }
    const int size = Get16(h + OffSize);
    int lengths = 0;
    for (int i = 0; i < StringCount; ++i)
        lengths += h[OffTitleLen + i];
    // The stored size has to match the one computed from the five length bytes before it decides
    // how much is read into h. For a single one-letter text the size is 20: 18 fixed bytes, the
    // letter and one byte of padding. The trailer then has to repeat 20.
    if (size != HeaderSize(lengths) || !source.ReadAt(offset, h, size + TrailerSize) ||
        Get32(h + size) != TrailerSignature || Get32(h + size + 4) != static_cast<uint32_t>(size)) {
        error = "The self-extractor header is damaged.";
        return false;
    }
    s.Options = Get16(h + OffOptions);
    // A mode above somAsk falls back to asking, so an unknown value does not overwrite anything
    // unasked.
    s.OverwriteMode = h[OffOverwrite] <= somAsk ? static_cast<TSFXOverwriteMode>(h[OffOverwrite]) : somAsk;
    s.MessageFlags = Get32(h + OffMessageFlags);
    std::string* texts[StringCount] = {&s.DialogTitle, &s.DefaultExtractPath, &s.CommandLine, &s.FallbackExtractPath,
                                       &s.Message};
    const char* p = reinterpret_cast<const char*>(h + FixedSize);
    // The texts lie back to back without terminators, so only the length bytes tell where one
    // stops and the next begins.
    for (int i = 0; i < StringCount; ++i) {
        texts[i]->assign(p, h[OffTitleLen + i]);
        p += h[OffTitleLen + i];
    }
    s.HeaderOffset = offset;
    s.ArchiveStart = offset + size + TrailerSize;
    // A code signature stands behind the archive: the archive part ends where it starts.
    const uint64_t certificates = PECertificateStart(source);
    // The certificate start is 0 for an unsigned image. That, like any position before the
    // archive, makes the file's end the archive's end.
    s.ArchiveEnd = certificates >= s.ArchiveStart ? certificates : source.Size();
    s.Detached = false;
    // A detached record may follow: signature, name and extension lengths, the texts, then the closing part.
    uint8_t d[12];
    // A read that fails or another signature only means that there is no detached record. Once the
    // signature matches, a fault in the record is an error.
    if (source.ReadAt(s.ArchiveStart, d, sizeof d) && Get32(d) == DetachedSignature1) {
        const uint32_t n = Get32(d + 4), e = Get32(d + 8);
        // Both lengths are limited before they are added, because the 32-bit sum could wrap:
        // 0xFFFFFFFF + 2 gives 1. With a length above 1024 the string stays empty and the next
        // condition stops before it reads into it.
        std::string texts2(static_cast<size_t>(n <= 1024 && e <= 1024 ? n + e : 0), '\0');
        uint8_t closing[12];
        if (n > 1024 || e > 1024 || !source.ReadAt(s.ArchiveStart + 12, texts2.data(), n + e) ||
            !source.ReadAt(s.ArchiveStart + 12 + n + e, closing, sizeof closing) ||
            Get32(closing) != DetachedSignature2 || Get32(closing + 4) != n || Get32(closing + 8) != e) {
            error = "The self-extractor header is damaged.";
            return false;
        }
        s.Detached = true;
        s.DetachedName = texts2.substr(0, n);
        s.DetachedExt = texts2.substr(n);
        s.ArchiveStart += DetachedFixedSize + n + e;
    }
    return true;
}

// Maps each byte on its own: 0x82 picks high[2], 0x00E9, which becomes the two bytes C3 A9. Bytes
// below 0x80 stay as they are, control characters included; MakeSafeRelativePath refuses those
// later.
std::string Cp437ToUtf8(const std::string& bytes)
{
    static const uint16_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
        AppendUtf8Unit(out, c < 0x80 ? c : high[c - 0x80]);
    return out;
}

static bool IsDeviceName(const std::string& part)
{
    // CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension: Windows opens the device instead.
    std::string base = part.substr(0, part.find('.'));
    // Trailing spaces go after the extension is cut, so "nul .txt" is reduced to "nul" and
    // matches, while "console.txt" becomes "CONSOLE" and does not.
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::string u;
    for (char c : base)
        u += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL" || u == "CONIN$" || u == "CONOUT$")
        return true;
    return u.size() == 4 && (u.compare(0, 3, "COM") == 0 || u.compare(0, 3, "LPT") == 0) && u[3] >= '1' &&
           u[3] <= '9';
}

// Rebuilds the name from its parts, joined by '/' and without a trailing slash: "./a//b" gives
// "a/b". After a refusal relative may still hold the parts before the bad one, so it counts only
// when the result is true.
bool MakeSafeRelativePath(const std::string& name, std::string& relative)
{
    relative.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false; // absolute, UNC or \\?\ names
    size_t start = 0;
    // The comparison includes name.size() so that a last part behind the final separator is
    // visited too. For "dir/" the second round sees an empty part at 4, sets start to 5 and ends
    // the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // "..", and names Windows would trim to it ("...", ". .") step out of the folder.
        if (part.find_first_not_of(". ") == std::string::npos)
            return false;
        // The character must be unsigned: as signed values, UTF-8 bytes from 0x80 up would be
        // negative and refused as control characters.
        for (unsigned char c : part)
            if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
                return false; // drive letters, streams and names Windows cannot hold
        if (IsDeviceName(part))
            return false;
        if (!relative.empty())
            relative += '/';
        relative += part;
    }
    // A name such as "./" has only skipped parts and would stand for the extraction folder itself.
    return !relative.empty();
}

} // namespace sfx
