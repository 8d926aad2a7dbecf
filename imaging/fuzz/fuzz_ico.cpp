// Any byte string must load or raise EInvalidGraphic, never crash or read out of bounds.
#include "imaging/IconImage.h"
#include "imaging/Bitmap32.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKIcon image;
    TCustomMemoryStream stream(data, int64_t(size));
    try {
        image.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    volatile unsigned sink = 0;
    for (int i = 0; i < image.IconCount(); ++i) {
        const TKIconImage& img = image.Images(i);
        if (!img.ColorBits.empty())
            sink = sink + img.ColorBits.back();
        if (!img.MaskBits.empty())
            sink = sink + img.MaskBits.back();
    }
    TMemoryStream out;
    image.SaveToStream(out);
    return 0;
}
