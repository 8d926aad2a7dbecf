// Any byte string must load or raise EInvalidGraphic, never crash or read out of bounds.
#include "imaging/GifImage.h"
#include "imaging/Bitmap32.h"

#include <cstddef>
#include <cstdint>

// Other exception types are not caught, so they end the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TJvGIFImage image;
    TCustomMemoryStream stream(data, int64_t(size));
    try {
        image.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    volatile unsigned sink = 0;
    TBitmap32 frame;
    // Four frames and 65536 pixels (256 × 256) bound the drawing work, as a tiny file can declare
    // a huge screen.
    for (int i = 0; i < image.Count() && i < 4; ++i) {
        if (int64_t(image.Frames(i).Width) * image.Frames(i).Height <= (1 << 16))
            image.Frames(i).ToBitmap32(frame);
        if (int64_t(image.Width()) * image.Height() <= (1 << 16)) {
            TBitmap32 screen(image.Width(), image.Height());
            image.Frames(i).DrawTo(screen, true);
        }
        // The volatile sink keeps the results in use.
        sink = sink + frame.Width();
    }
    return 0;
}
