// The flat GDI+ interface, loaded from the system folder and started once on first use.
// Available() is false where GDI+ is missing, fails to start, or a test kept it out.
#pragma once

#include <windows.h>
#include <objidl.h>

namespace GdiPlus {

using GpStatus = int;
struct GpGraphics;
struct GpImage;
struct GpBrush;
struct GpTexture;

bool Available();

extern GpStatus(WINAPI* GdipCreateFromHDC)(HDC, GpGraphics**);
extern GpStatus(WINAPI* GdipDeleteGraphics)(GpGraphics*);
extern GpStatus(WINAPI* GdipSetInterpolationMode)(GpGraphics*, int);
extern GpStatus(WINAPI* GdipDrawImageRectI)(GpGraphics*, GpImage*, INT, INT, INT, INT);
extern GpStatus(WINAPI* GdipLoadImageFromStream)(IStream*, GpImage**);
extern GpStatus(WINAPI* GdipDisposeImage)(GpImage*);
extern GpStatus(WINAPI* GdipCreateTexture)(GpImage*, int, GpTexture**);
extern GpStatus(WINAPI* GdipTranslateTextureTransform)(GpTexture*, float, float, int);
extern GpStatus(WINAPI* GdipScaleTextureTransform)(GpTexture*, float, float, int);
extern GpStatus(WINAPI* GdipFillRectangleI)(GpGraphics*, GpBrush*, INT, INT, INT, INT);
extern GpStatus(WINAPI* GdipDeleteBrush)(GpBrush*);

constexpr int InterpolationModeHighQuality = 2;
constexpr int WrapModeTile = 0;
constexpr int MatrixOrderPrepend = 0;

} // namespace GdiPlus
