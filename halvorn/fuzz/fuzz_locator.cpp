// Random trailers and tails: the locator must never fail, and what it finds must hold.
#include "halvorn/Locator.h"
#include "../tests/ImageStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <limits>

namespace {

uint32_t Take32(const uint8_t*& data, size_t& size)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
        v |= static_cast<uint32_t>(*data) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Header: file size beyond the minimum (up to past 2 GiB), where a signature sits, and how many
    // bytes before the end the rest of the input goes.
    const uint32_t grow = Take32(data, size);
    const uint32_t sigBack = Take32(data, size);
    const uint32_t tailBack = Take32(data, size);
    const int64_t fileSize = MinStandaloneSize + grow % (uint32_t{1} << 31);
    if (size > static_cast<size_t>(TrailerWindow) + 64)
        size = static_cast<size_t>(TrailerWindow) + 64;

    TImageStream image(fileSize, '\0');
    image.Put(fileSize - 1 - static_cast<int64_t>(sigBack % (uint32_t{1} << 20)), "QNTDataFile");
    int64_t at = fileSize - static_cast<int64_t>(size) - static_cast<int64_t>(tailBack % 64);
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    image.Put(at, raw);
    // Let the length fields in the input reach a signature more often than chance would: plant one
    // where the first marker's field points, read either way (the check below stays independent).
    for (std::string_view m : {"NEW-SAFLAG", "STANDALONE"}) {
        size_t p = raw.find(m);
        if (p == std::string_view::npos || p < 4 || (sigBack & 0x80000000u))
            continue;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(raw[p - 4 + i])) << (8 * i);
        const int64_t marker = at + static_cast<int64_t>(p);
        for (int64_t start : {marker + 10 - int64_t{static_cast<int32_t>(v)}, int64_t{static_cast<int32_t>(v)}})
            if (start >= 0 && start + MenuDataSignatureLength <= fileSize && !(sigBack & 0x40000000u))
                image.Put(start, "QNTDataFile");
    }

    int64_t offset = -1, length = -1;
    if (!FindEmbeddedData(image, offset, length))
        return 0;
    if (offset < 0 || length < MenuDataSignatureLength || offset + length + 4 + MarkerLength > fileSize ||
        fileSize > std::numeric_limits<int32_t>::max())
        std::abort();
    char sig[MenuDataSignatureLength];
    image.SetPosition(offset);
    image.ReadBuffer(sig, MenuDataSignatureLength);
    if (std::memcmp(sig, MenuDataSignature, MenuDataSignatureLength) != 0)
        std::abort();
    return 0;
}
