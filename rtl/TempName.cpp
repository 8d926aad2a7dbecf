#include "rtl/TempName.h"

#include "rtl/StubMark.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int MaxTempNumber = 9999;

WideString NumberedName(const WideString& target, int number, std::u16string_view extension)
{
    return target + u".~" + AsciiToWide(std::to_string(number)) + WideString(extension);
}

} // namespace

Platform::THandle CreateTempBeside(const WideString& target, WideString& name, std::u16string_view extension)
{
    for (int i = 1; i <= MaxTempNumber; ++i) {
        name = NumberedName(target, i, extension);
        const Platform::THandle h = Platform::FileCreateNew(name);
        if (h != Platform::InvalidHandle)
            return h;
        // Taken (by a file, a folder or a dangling link): try the next number; else the folder
        // refuses new files altogether.
        if (!Platform::IsExistsError(Platform::GetLastError()) && Platform::FileGetAttr(name) == -1)
            break;
    }
    name.clear();
    return Platform::InvalidHandle;
}

WideString TempPatternBeside(const WideString& target, std::u16string_view extension)
{
    return target + u".~*" + WideString(extension);
}

namespace {
constexpr std::u16string_view kTempPrefix = u"~qz";
}

WideString TempFileName(uint32_t number) { return WideString(kTempPrefix) + AsciiToWide(std::to_string(number)); }

bool IsTempFileName(std::u16string_view name)
{
    if (name.size() <= kTempPrefix.size() || name.size() > kTempPrefix.size() + 10)
        return false;
    for (size_t i = 0; i < kTempPrefix.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != kTempPrefix[i])
            return false;
    }
    const std::u16string_view digits = name.substr(kTempPrefix.size());
    if (digits[0] == u'0')
        return false;
    for (char16_t c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

constexpr uint32_t EndSignature = 0x06054B50, CentralSignature = 0x02014B50;
constexpr size_t EndFixed = 22, MaxComment = 0xFFFF;

// A zip end record that ends the file, closing a directory of at least one entry that lies just
// before it (offsets counted from the file's start, as our writer and the engine count them).
bool EndsWithWholeArchive(uint64_t fileSize, const std::function<bool(uint64_t, uint8_t*, size_t)>& read)
{
    if (fileSize < EndFixed)
        return false;
    const size_t tail = size_t(std::min<uint64_t>(fileSize, EndFixed + MaxComment));
    std::string bytes(tail, '\0');
    auto* t = reinterpret_cast<uint8_t*>(bytes.data());
    if (!read(fileSize - tail, t, tail))
        return false;
    for (size_t i = tail - EndFixed + 1; i-- > 0;) {
        const uint8_t* r = t + i;
        if (Le32(r) != EndSignature || i + EndFixed + Le16(r + 20) != tail)
            continue;
        const uint64_t at = fileSize - tail + i;
        const uint32_t entries = Le16(r + 10), size = Le32(r + 12), offset = Le32(r + 16);
        if (entries == 0 || uint64_t(offset) + size != at)
            return false;
        uint8_t sig[4];
        return read(offset, sig, 4) && Le32(sig) == CentralSignature;
    }
    return false;
}

} // namespace

int64_t StubMarkOffset(const uint8_t* head, size_t size)
{
    if (size < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return -1;
    const uint64_t pe = Le32(head + 0x3C);
    if (pe + 24 > size || Le32(head + pe) != 0x00004550)
        return -1;
    const uint32_t sections = Le16(head + pe + 6);
    const uint64_t table = pe + 24 + Le16(head + pe + 20);
    for (uint32_t i = 0; i < sections; ++i) {
        const uint64_t entry = table + uint64_t(i) * 40;
        if (entry + 40 > size)
            return -1;
        if (std::memcmp(head + entry, stubmark::SectionName, 8) == 0)
            return Le32(head + entry + 16) >= sizeof stubmark::Mark.Bytes ? int64_t(Le32(head + entry + 20)) : -1;
    }
    return -1;
}

TTempContent JudgeTempContent(uint64_t fileSize, const std::function<bool(uint64_t, uint8_t*, size_t)>& read)
{
    if (fileSize == 0)
        return TTempContent::Unfinished; // ended right after its name was taken
    uint8_t head[StubHeadBytes];
    const size_t n = size_t(std::min<uint64_t>(fileSize, sizeof head));
    if (!read(0, head, n))
        return TTempContent::Foreign;
    const int64_t mark = StubMarkOffset(head, n);
    if (mark < 0)
        return TTempContent::Foreign;
    const size_t markSize = sizeof stubmark::Mark.Bytes;
    if (uint64_t(mark) + markSize > fileSize)
        return TTempContent::Unfinished; // ended while its stub was written: the section table says whose
    uint8_t bytes[sizeof stubmark::Mark.Bytes];
    if (!read(uint64_t(mark), bytes, markSize) || std::memcmp(bytes, stubmark::Mark.Bytes, markSize) != 0)
        return TTempContent::Foreign;
    return EndsWithWholeArchive(fileSize, read) ? TTempContent::Whole : TTempContent::Unfinished;
}
