// Pictures on device contexts: 32-bit bitmaps to and from a canvas, the cursor's drawn height,
// and the start-up that registers the library's picture classes and drawing.
#include "controls/xGraphics.h"

#include "ui/SysLibs.h"

// Stays null when the system function can't be found; AlphaBlendBlt tests it before each use.
TAlphaBlendProc AlphaBlendProc = nullptr;

// The copy is made as a TGIFImage again, so a cloned picture keeps its class.
std::unique_ptr<TGraphic> TGIFImage::Clone() const
{
    auto copy = std::make_unique<TGIFImage>();
    copy->Assign(*this);
    return copy;
}

void LoadAlphaBlend()
{
    // The module is not freed, because the stored function pointer is valid only while it stays
    // loaded.
    if (HMODULE module = LoadSystemLibrary(L"msimg32.dll"))
        AlphaBlendProc = reinterpret_cast<TAlphaBlendProc>(reinterpret_cast<void*>(GetProcAddress(module, "AlphaBlend")));
}

// ---- 32-bit bitmaps on device contexts

namespace {
// Returns null on failure, which the caller must check before it touches the bits.
HBITMAP CreateDib32(HDC dc, int width, int height, TColor32** bits)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A negative height puts the top row first, the order TBitmap32 uses. With 32 bits a pixel the
    // rows have no padding, so pixel (x, y) is at y * width + x.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = static_cast<TColor32*>(p);
    return bitmap;
}

// A memory device context with a 32-bit bitmap selected into it, so GDI can draw on the same
// pixels that code reads through Bits. Everything is released when it goes out of scope.
struct TDib32 {
    HDC DC = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Old = nullptr;
    TColor32* Bits = nullptr;
    TDib32(int width, int height)
    {
        DC = CreateCompatibleDC(nullptr);
        Bitmap = CreateDib32(DC, width, height, &Bits);
        // The destructor does not run for an object whose constructor throws, so the device
        // context is deleted here.
        if (!Bitmap) {
            DeleteDC(DC);
            throw EOutOfMemory("Out of system resources");
        }
        Old = SelectObject(DC, Bitmap);
    }
    ~TDib32()
    {
        // A bitmap can't be deleted while selected, so the original one goes back first.
        SelectObject(DC, Old);
        DeleteObject(Bitmap);
        DeleteDC(DC);
    }
};
} // namespace

// Reads an area of the canvas into the bitmap, resized to fit. An empty area leaves an empty
// bitmap and makes no GDI calls.
void CanvasToBitmap32(TCanvas& canvas, const TRect& rect, TBitmap32& bitmap)
{
    bitmap.SetSize(rect.Width(), rect.Height());
    if (bitmap.Empty())
        return;
    TDib32 dib(rect.Width(), rect.Height());
    BitBlt(dib.DC, 0, 0, rect.Width(), rect.Height(), canvas.Handle(), rect.Left, rect.Top, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the copy has to be finished before the bits are
    // read directly.
    GdiFlush();
    size_t n = static_cast<size_t>(rect.Width()) * rect.Height();
    // GDI does not keep alpha in the fourth byte, so 0x00112233 becomes 0xFF112233 and the pixel
    // counts as opaque in later blends.
    for (size_t i = 0; i < n; ++i)
        bitmap.Bits()[i] = dib.Bits[i] | 0xFF000000u;
}

// A plain copy that ignores alpha: callers blend over the canvas contents first, as BlendOnto
// does.
void Bitmap32ToCanvas(const TBitmap32& bitmap, TCanvas& canvas, int x, int y)
{
    if (bitmap.Empty())
        return;
    TDib32 dib(bitmap.Width(), bitmap.Height());
    std::copy_n(bitmap.Bits(), static_cast<size_t>(bitmap.Width()) * bitmap.Height(), dib.Bits);
    BitBlt(canvas.Handle(), x, y, bitmap.Width(), bitmap.Height(), dib.DC, 0, 0, SRCCOPY);
}

// Reads the area back, blends src over it stretched to the whole of rect, and writes it out. It
// changes the resampler and draw mode of src, which is why src is not const.
void BlendOnto(TCanvas& canvas, const TRect& rect, TBitmap32& src)
{
    if (rect.IsEmpty() || src.Empty())
        return;
    TBitmap32 dst;
    CanvasToBitmap32(canvas, rect, dst);
    src.Resampler = rkLinear;
    src.DrawMode = dmBlend;
    src.DrawTo(dst, dst.BoundsRect(), src.BoundsRect());
    Bitmap32ToCanvas(dst, canvas, rect.Left, rect.Top);
}

// Counts the pixels from the hot spot down to the lowest drawn row, so a hint can be placed just
// under the visible cursor. With the hot spot at row 0 and the lowest drawn row 18 the result is
// 19. When the cursor can't be examined, the system's cursor height is returned.
int GetCursorHeight(HCURSOR cursor)
{
    int result = GetSystemMetrics(SM_CYCURSOR);
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info))
        return result;
    // GetIconInfo creates both bitmaps for the caller, so they are deleted on each return and on
    // an exception.
    struct Release {
        ICONINFO& i;
        ~Release()
        {
            if (i.hbmColor)
                DeleteObject(i.hbmColor);
            if (i.hbmMask)
                DeleteObject(i.hbmMask);
        }
    } release{info};
    try {
        BITMAP bm{};
        HBITMAP source = info.hbmColor ? info.hbmColor : info.hbmMask;
        if (!GetObjectW(source, sizeof(bm), &bm))
            return result;
        int width = bm.bmWidth;
        // A monochrome cursor has no colour bitmap, and its mask holds two halves, one above the
        // other: a mask 64 rows high means a cursor of 32, read from row 32 on.
        int height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        int top = info.hbmColor ? 0 : bm.bmHeight / 2; // a monochrome cursor's XOR half
        if (width <= 0 || height <= 0)
            return result;
        TDib32 dib(width, height);
        HDC src = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(src, source);
        BitBlt(dib.DC, 0, 0, width, height, src, 0, top, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
        GdiFlush();
        int lowest = -1;
        // Searches from the bottom up; the first pixel that is not black ends both loops.
        for (int y = height - 1; y >= 0 && lowest < 0; --y)
            for (int x = 0; x < width; ++x)
                if (dib.Bits[static_cast<size_t>(y) * width + x] & 0xFFFFFF) {
                    lowest = y;
                    break;
                }
        int hot = static_cast<int>(info.yHotspot);
        // With no such pixel, the whole height below the hot spot is counted.
        return lowest >= 0 ? lowest - hot + 1 : height - hot;
    } catch (...) {
        return result;
    }
}

// ---- start-up

void InitializeGraphicsUnit()
{
    LoadAlphaBlend();
    // The canvas draws the portable pictures with their transparency.
    RegisterGraphicDrawer([](TCanvas& canvas, const TRect& rect, TGraphic& graphic) {
        // True means the picture has been drawn here; false is returned for classes this drawer
        // does not handle.
        if (auto* icon = dynamic_cast<TKIcon*>(&graphic)) {
            DrawIconImage(canvas, rect, icon, difStretch);
            return true;
        }
        if (!dynamic_cast<TPNGObject*>(&graphic) && !dynamic_cast<TJvGIFImage*>(&graphic))
            return false;
        auto src = GraphicToBitmap32(&graphic);
        BlendOnto(canvas, rect, *src);
        return true;
    });
    // With the old class taken out, the gif format is registered for TGIFImage in its place.
    UnregisterGraphicClass("TJvGIFImage");
    RegisterFileFormat(u"gif", u"CompuServe GIF Image", "TGIFImage", [] { return std::make_unique<TGIFImage>(); });
    RegisterClipboardFormatW(L"GIF Image");
}

void FinalizeGraphicsUnit() { UnregisterGraphicClass("TGIFImage"); }

// Any use of the library brings its start-up along.
extern int ControlsStartupAnchor;
// Nothing reads this pointer, so the attribute keeps it from being dropped. Its reference to the
// anchor makes the linker bring in the object file that defines it.
[[gnu::used]] static int* const kStartupAnchor = &ControlsStartupAnchor;
