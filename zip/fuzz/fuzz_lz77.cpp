// The LZ77 expander, the packed table loader and the table lookup on arbitrary input.
#include "zip/ZMExtrLZ77.h"
#include "zip/ZMMsgStr.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Raw block: the first two bytes choose the count handed to the expander.
    if (size >= 2) {
        int count = data[0] | (data[1] << 8);
        TCustomMemoryStream src(data + 2, static_cast<int64_t>(size - 2));
        TMemoryStream dst;
        try {
            int r = ExpandLZ77(dst, src, count);
            if (r != 0 && r != -1 && r != -2)
                __builtin_trap();
        } catch (const EReadError&) {
            // fewer than 4 bytes: the size field itself is missing
        }
    }
    // A whole packed table, then lookups in it.
    TCustomMemoryStream table(data, static_cast<int64_t>(size));
    TMessageTableWords words;
    int32_t language = LoadPackedTable(words, table);
    if (language == 0 && !words.empty() && (data[0] | data[1]) != 0) // only a table of language 0 loads as 0
        __builtin_trap();
    if (!words.empty() && words.back() != 0xFFFF)
        __builtin_trap();
    for (int32_t n : {0, 1, 15, 16, 10096, 10104, 11603, -1, -17, 0x7FFFFFFF})
        (void)FindTableString(words, n);
    // The bytes as an expanded image themselves.
    TMessageTableWords image((size + 1) / 2 + 1, 0);
    if (size)
        std::memcpy(image.data(), data, size);
    image.back() = 0xFFFF;
    for (int32_t n : {0, 16, 10124, 10100, 12000})
        (void)FindTableString(image, n);
    return 0;
}
