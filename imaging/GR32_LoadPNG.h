// PNG image object -> 32-bit bitmap, pixel for pixel, with the image's transparency.
#pragma once

#include "imaging/Bitmap32.h"
#include "imaging/PngImage.h"

// Nothing for an absent bitmap or an absent/empty PNG; otherwise the bitmap takes the PNG's size and
// every pixel, with its change notifications suspended (none is sent).
void PNGToBitmap32(const TPNGObject* png, TBitmap32* bitmap);
