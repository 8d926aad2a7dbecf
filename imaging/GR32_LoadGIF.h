// GIF image object -> 32-bit bitmap of its current frame, the frame's transparent colour transparent.
#pragma once

#include "imaging/Bitmap32.h"
#include "imaging/GifImage.h"

// Nothing for an absent bitmap or an absent/empty GIF; otherwise the bitmap gets the GIF's size.
void GIFToBitmap32(const TJvGIFImage* gif, TBitmap32* bitmap);
