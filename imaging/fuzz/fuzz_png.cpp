// Any byte string must load or raise EInvalidGraphic, never crash or read out of bounds.
#include "imaging/PngImage.h"
#include "imaging/Bitmap32.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TPNGObject image;
    TCustomMemoryStream stream(data, int64_t(size));
    try {
        image.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    volatile unsigned sink = 0;
    for (int y = 0; y < image.Height(); ++y) {
        sink = sink + image.Scanline(y)[image.RowBytes() - 1];
        if (const uint8_t* a = image.AlphaScanline(y))
            sink = sink + a[image.Width() - 1];
    }
    (void)image.TransparentColor();
    TMemoryStream out;
    image.SaveToStream(out);
    return 0;
}
