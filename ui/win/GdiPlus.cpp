/*
 * Binds the GDI+ flat API at run time, so the program can start on a system where gdiplus.dll
 * can't be loaded. Available() is the gate: its first call that gets past the override loads the
 * library, fills the function pointers and starts GDI+. Until it has returned true the pointers
 * may be null, so it has to be asked before they are used.
 */
#include "ui/GdiPlus.h"

#include "ui/Environment.h"
#include "ui/SysLibs.h"

#include <cstdint>

namespace GdiPlus {

GpStatus(WINAPI* GdipCreateFromHDC)(HDC, GpGraphics**) = nullptr;
GpStatus(WINAPI* GdipDeleteGraphics)(GpGraphics*) = nullptr;
GpStatus(WINAPI* GdipSetInterpolationMode)(GpGraphics*, int) = nullptr;
GpStatus(WINAPI* GdipDrawImageRectI)(GpGraphics*, GpImage*, INT, INT, INT, INT) = nullptr;
GpStatus(WINAPI* GdipLoadImageFromStream)(IStream*, GpImage**) = nullptr;
GpStatus(WINAPI* GdipDisposeImage)(GpImage*) = nullptr;
GpStatus(WINAPI* GdipCreateTexture)(GpImage*, int, GpTexture**) = nullptr;
GpStatus(WINAPI* GdipTranslateTextureTransform)(GpTexture*, float, float, int) = nullptr;
GpStatus(WINAPI* GdipScaleTextureTransform)(GpTexture*, float, float, int) = nullptr;
GpStatus(WINAPI* GdipFillRectangleI)(GpGraphics*, GpBrush*, INT, INT, INT, INT) = nullptr;
GpStatus(WINAPI* GdipDeleteBrush)(GpBrush*) = nullptr;

namespace {
// GdiplusStartup reads this structure by its layout, so the order and types of the fields must
// stay as they are.
struct StartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

bool Start()
{
    HMODULE module = LoadSystemLibrary(L"gdiplus.dll");
    if (!module)
        return false;
    // Fills one pointer and says whether the export exists. The lookups below are chained with &&,
    // so the first missing export ends the chain and leaves the later pointers null.
    auto get = [module](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(module, name)));
        return fn != nullptr;
    };
    GpStatus(WINAPI * startup)(ULONG_PTR*, const StartupInput*, void*) = nullptr;
    bool ok = get(startup, "GdiplusStartup") && get(GdipCreateFromHDC, "GdipCreateFromHDC") &&
              get(GdipDeleteGraphics, "GdipDeleteGraphics") &&
              get(GdipSetInterpolationMode, "GdipSetInterpolationMode") &&
              get(GdipDrawImageRectI, "GdipDrawImageRectI") &&
              get(GdipLoadImageFromStream, "GdipLoadImageFromStream") &&
              get(GdipDisposeImage, "GdipDisposeImage") && get(GdipCreateTexture, "GdipCreateTexture") &&
              get(GdipTranslateTextureTransform, "GdipTranslateTextureTransform") &&
              get(GdipScaleTextureTransform, "GdipScaleTextureTransform") &&
              get(GdipFillRectangleI, "GdipFillRectangleI") && get(GdipDeleteBrush, "GdipDeleteBrush");
    if (!ok)
        return false;
    ULONG_PTR token = 0;
    StartupInput input;
    // Started once for the life of the process.
    return startup(&token, &input, nullptr) == 0;
}
} // namespace

bool Available()
{
    // An override of false refuses before the library is loaded. An override of true forces
    // nothing: the start below must still succeed.
    if (auto allowed = Environment::GdiPlusOverride(); allowed && !*allowed)
        return false;
    // Start() runs once, and its failure is remembered as well, so a failed load isn't tried
    // again.
    static const bool started = Start();
    return started;
}

} // namespace GdiPlus
