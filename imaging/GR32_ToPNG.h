// 32-bit bitmap -> new 8-bit RGB+alpha PNG image object.
#pragma once

#include "imaging/Bitmap32.h"
#include "imaging/PngImage.h"

#include <memory>

// Nothing (nullptr) for an absent or empty bitmap or when filling the image fails.
std::unique_ptr<TPNGObject> Bitmap32ToPNG(const TBitmap32* bitmap);
