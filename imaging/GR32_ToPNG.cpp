/*
 * Splits each ARGB pixel into the image object's two kinds of row, colour triples and separate
 * alpha. Exceptions are turned into nullptr, so a caller cannot tell a failure from an empty
 * bitmap.
 */
#include "imaging/GR32_ToPNG.h"

std::unique_ptr<TPNGObject> Bitmap32ToPNG(const TBitmap32* bitmap)
{
    if (!bitmap || bitmap->Empty())
        return nullptr;
    try {
        auto png = std::make_unique<TPNGObject>(COLOR_RGBALPHA, 8, bitmap->Width(), bitmap->Height());
        for (int y = 0; y < bitmap->Height(); ++y) {
            const TColor32* in = bitmap->ScanLine(y);
            uint8_t* row = png->Scanline(y); // blue, green, red
            uint8_t* alpha = png->AlphaScanline(y);
            for (int x = 0; x < bitmap->Width(); ++x) {
                // The pixel 0x80112233 is stored as 33, 22, 11 in row and 80 in alpha.
                row[3 * x] = BlueComponent(in[x]);
                row[3 * x + 1] = GreenComponent(in[x]);
                row[3 * x + 2] = RedComponent(in[x]);
                alpha[x] = AlphaComponent(in[x]);
            }
        }
        return png;
    } catch (...) {
        return nullptr; // the half-made image goes with its owner
    }
}
