/*
 * Gives the image readers their common failure and a capped way to take in a stream.
 */
#include "imaging/ImageIO.h"

namespace imaging_detail {

[[noreturn]] void Fail(const char* what) { throw EInvalidGraphic(what); }

std::vector<uint8_t> ReadRest(TStream& stream, int64_t maxBytes)
{
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    for (;;) {
        int32_t n = stream.Read(buffer, int32_t(sizeof buffer));
        if (n <= 0)
            break;
        // Tested before the append, so data never grows past maxBytes.
        if (int64_t(data.size()) + n > maxBytes)
            Fail("Image file too large");
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

} // namespace imaging_detail
