#include "controls/xGraphics.h"

#include "imaging/GR32_LoadGIF.h"
#include "imaging/GR32_LoadPNG.h"
#include "imaging/GR32_ToPNG.h"
#include "controls/xWindows.h"
#include "ui/SysLibs.h"

#include <shlwapi.h>

#include <cmath>

TAlphaBlendProc AlphaBlendProc = nullptr;

std::unique_ptr<TGraphic> TGIFImage::Clone() const
{
    auto copy = std::make_unique<TGIFImage>();
    copy->Assign(*this);
    return copy;
}

void LoadAlphaBlend()
{
    if (HMODULE module = LoadSystemLibrary(L"msimg32.dll"))
        AlphaBlendProc = reinterpret_cast<TAlphaBlendProc>(reinterpret_cast<void*>(GetProcAddress(module, "AlphaBlend")));
}

// ---- 32-bit bitmaps on device contexts

namespace {
HBITMAP CreateDib32(HDC dc, int width, int height, TColor32** bits)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = static_cast<TColor32*>(p);
    return bitmap;
}

struct TDib32 {
    HDC DC = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Old = nullptr;
    TColor32* Bits = nullptr;
    TDib32(int width, int height)
    {
        DC = CreateCompatibleDC(nullptr);
        Bitmap = CreateDib32(DC, width, height, &Bits);
        if (!Bitmap) {
            DeleteDC(DC);
            throw EOutOfMemory("Out of system resources");
        }
        Old = SelectObject(DC, Bitmap);
    }
    ~TDib32()
    {
        SelectObject(DC, Old);
        DeleteObject(Bitmap);
        DeleteDC(DC);
    }
};

bool IsEmptyGraphic(const TGraphic* graphic) { return !graphic || graphic->Empty(); }

int ScreenDepth()
{
    HDC dc = GetDC(nullptr);
    int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    return depth;
}


// Draws src over what the canvas shows in rect, resampled to rect's size.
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
} // namespace

void CanvasToBitmap32(TCanvas& canvas, const TRect& rect, TBitmap32& bitmap)
{
    bitmap.SetSize(rect.Width(), rect.Height());
    if (bitmap.Empty())
        return;
    TDib32 dib(rect.Width(), rect.Height());
    BitBlt(dib.DC, 0, 0, rect.Width(), rect.Height(), canvas.Handle(), rect.Left, rect.Top, SRCCOPY);
    GdiFlush();
    size_t n = static_cast<size_t>(rect.Width()) * rect.Height();
    for (size_t i = 0; i < n; ++i)
        bitmap.Bits()[i] = dib.Bits[i] | 0xFF000000u;
}

void Bitmap32ToCanvas(const TBitmap32& bitmap, TCanvas& canvas, int x, int y)
{
    if (bitmap.Empty())
        return;
    TDib32 dib(bitmap.Width(), bitmap.Height());
    std::copy_n(bitmap.Bits(), static_cast<size_t>(bitmap.Width()) * bitmap.Height(), dib.Bits);
    BitBlt(canvas.Handle(), x, y, bitmap.Width(), bitmap.Height(), dib.DC, 0, 0, SRCCOPY);
}

// ---- conversions

std::unique_ptr<TBitmap32> GraphicToBitmap32(TGraphic* graphic)
{
    auto bitmap = std::make_unique<TBitmap32>();
    if (!graphic)
        return bitmap;
    if (auto* png = dynamic_cast<TPNGObject*>(graphic)) {
        PNGToBitmap32(png, bitmap.get());
    } else if (auto* gif = dynamic_cast<TJvGIFImage*>(graphic)) {
        GIFToBitmap32(gif, bitmap.get());
    } else if (!graphic->Empty()) {
        TBitmap temp;
        temp.SetPixelFormat(pf32bit);
        temp.Assign(graphic);
        bitmap->SetSize(temp.Width(), temp.Height());
        for (int y = 0; y < temp.Height(); ++y) {
            auto* row = static_cast<const TColor32*>(temp.ScanLine(y));
            for (int x = 0; x < temp.Width(); ++x)
                bitmap->ScanLine(y)[x] = row[x] | 0xFF000000u;
        }
    }
    return bitmap;
}

std::unique_ptr<TPNGObject> PNGFromBitmap32(const TBitmap32& bitmap) { return Bitmap32ToPNG(&bitmap); }

std::unique_ptr<TPNGObject> IconImageToPNG(const TKIconImage& data)
{
    try {
        if (data.MaskBits.empty() || data.ColorBits.empty() || data.Width <= 0 || data.Height <= 0)
            return nullptr;
        auto png = std::make_unique<TPNGObject>(COLOR_RGBALPHA, 8, data.Width, data.Height);
        size_t maskRow = data.MaskRowBytes();
        if (data.MaskBits.size() < maskRow * data.Height ||
            data.ColorBits.size() < static_cast<size_t>(data.Width) * data.Height * 4)
            return nullptr;
        // Both bit arrays list the bottom row first.
        for (int y = data.Height - 1, stored = 0; y >= 0; --y, ++stored) {
            const uint8_t* mask = data.MaskBits.data() + maskRow * stored;
            const uint8_t* color = data.ColorBits.data() + static_cast<size_t>(stored) * data.Width * 4;
            uint8_t* row = png->Scanline(y);
            uint8_t* alpha = png->AlphaScanline(y);
            for (int x = 0; x < data.Width; ++x) {
                row[x * 3] = color[x * 4];
                row[x * 3 + 1] = color[x * 4 + 1];
                row[x * 3 + 2] = color[x * 4 + 2];
                bool transparent = (mask[x >> 3] & (0x80 >> (x & 7))) != 0;
                alpha[x] = transparent ? 0 : (data.Bpp == 32 ? color[x * 4 + 3] : 255);
            }
        }
        return png;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<TKIcon> GraphicToIcon(TGraphic* graphic)
{
    if (!graphic)
        return nullptr;
    try {
        auto icon = std::make_unique<TKIcon>();
        TMemoryStream stream;
        graphic->SaveToStream(stream);
        stream.SetPosition(0);
        icon->LoadFromStream(stream);
        return icon;
    } catch (...) {
        return nullptr;
    }
}

TGPImage::~TGPImage()
{
    if (FImage && GdiPlus::GdipDisposeImage)
        GdiPlus::GdipDisposeImage(FImage);
    if (FStream)
        FStream->Release();
}

std::unique_ptr<TGPImage> GraphicToGPImage(TGraphic* graphic)
{
    if (!graphic || !GdiPlus::Available())
        return nullptr;
    if (!dynamic_cast<TPNGObject*>(graphic) && !dynamic_cast<TBitmap*>(graphic) && !dynamic_cast<TJvGIFImage*>(graphic))
        return nullptr;
    TMemoryStream data;
    graphic->SaveToStream(data);
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(data.Memory()), static_cast<UINT>(data.Size()));
    if (!stream)
        return nullptr;
    GdiPlus::GpImage* image = nullptr;
    if (GdiPlus::GdipLoadImageFromStream(stream, &image) != 0 || !image) {
        stream->Release();
        return nullptr;
    }
    return std::make_unique<TGPImage>(image, stream);
}

bool GetGraphicScale(const TGraphic* graphic, int& scale)
{
    scale = 1;
    auto* png = dynamic_cast<const TPNGObject*>(graphic);
    if (!png || !png->pHYs() || png->pHYs()->UnitType != 1)
        return false;
    long long ppi = std::llrint(static_cast<double>(png->pHYs()->PPUnitX) * 254.0 / 10000.0); // halves to even
    // A density that rounds to 0 ppi keeps the scale at 1: callers divide by it.
    if (ppi > 0 && ppi % 72 == 0)
        scale = static_cast<int>(ppi / 72);
    return scale > 1;
}

bool PictureHasGraphic(const TPicture* picture)
{
    return picture && picture->Graphic() && !picture->Graphic()->Empty() && picture->Graphic()->Width() > 0 &&
           picture->Graphic()->Height() > 0;
}

bool IsAnimatedGIF(const TGraphic* graphic)
{
    auto* gif = dynamic_cast<const TJvGIFImage*>(graphic);
    return gif && gif->Count() > 1;
}

bool PictureIsAnimated(const TPicture* picture) { return PictureHasGraphic(picture) && IsAnimatedGIF(picture->Graphic()); }

void SetPictureGraphic(TPicture& picture, TGraphic* graphic)
{
    picture.SetGraphicOwned(graphic);
    picture.Changed();
}

std::unique_ptr<TPNGObject> LoadPNGResource(HINSTANCE instance, const WideString& name, const WideString& type)
{
    HRSRC info = FindResourceW(instance, W(name), W(type));
    if (!info)
        throw EInvalidGraphic("Resource not found");
    HGLOBAL global = LoadResource(instance, info);
    const void* bytes = global ? LockResource(global) : nullptr;
    DWORD size = SizeofResource(instance, info);
    if (!bytes)
        throw EInvalidGraphic("Resource not found");
    TMemoryStream stream;
    stream.WriteBuffer(bytes, size);
    stream.SetPosition(0);
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromStream(stream);
    return png;
}

// ---- drawing

void DrawGraphic(TCanvas& canvas, TGraphic* graphic, const TRect& rect)
{
    if (IsEmptyGraphic(graphic) || rect.IsEmpty())
        return;
    if (auto* icon = dynamic_cast<TKIcon*>(graphic)) {
        DrawIconImage(canvas, rect, icon, difStretch);
        return;
    }
    if (auto image = GraphicToGPImage(graphic)) {
        GdiPlus::GpGraphics* g = nullptr;
        if (GdiPlus::GdipCreateFromHDC(canvas.Handle(), &g) == 0 && g) {
            GdiPlus::GdipSetInterpolationMode(g, GdiPlus::InterpolationModeHighQuality);
            GdiPlus::GdipDrawImageRectI(g, image->Native(), rect.Left, rect.Top, rect.Width(), rect.Height());
            GdiPlus::GdipDeleteGraphics(g);
        }
        return;
    }
    if (graphic->Width() == rect.Width() && graphic->Height() == rect.Height()) {
        SetStretchBltMode(canvas.Handle(), HALFTONE);
        canvas.StretchDraw(rect, graphic);
        return;
    }
    auto src = GraphicToBitmap32(graphic);
    BlendOnto(canvas, rect, *src);
}

void TileGraphic(TCanvas& canvas, TGraphic* graphic, const TRect& rect, bool ignoreResolution)
{
    if (IsEmptyGraphic(graphic) || rect.IsEmpty())
        return;
    int scale = 1;
    if (!ignoreResolution)
        GetGraphicScale(graphic, scale);
    if (auto image = GraphicToGPImage(graphic)) {
        GdiPlus::GpGraphics* g = nullptr;
        GdiPlus::GpTexture* brush = nullptr;
        if (GdiPlus::GdipCreateFromHDC(canvas.Handle(), &g) == 0 && g) {
            GdiPlus::GdipSetInterpolationMode(g, GdiPlus::InterpolationModeHighQuality);
            if (GdiPlus::GdipCreateTexture(image->Native(), GdiPlus::WrapModeTile, &brush) == 0 && brush) {
                GdiPlus::GdipTranslateTextureTransform(brush, static_cast<float>(rect.Left), static_cast<float>(rect.Top),
                                                       GdiPlus::MatrixOrderPrepend);
                if (scale > 1)
                    GdiPlus::GdipScaleTextureTransform(brush, 1.0f / scale, 1.0f / scale, GdiPlus::MatrixOrderPrepend);
                GdiPlus::GdipFillRectangleI(g, reinterpret_cast<GdiPlus::GpBrush*>(brush), rect.Left, rect.Top,
                                            rect.Width(), rect.Height());
                GdiPlus::GdipDeleteBrush(reinterpret_cast<GdiPlus::GpBrush*>(brush));
            }
            GdiPlus::GdipDeleteGraphics(g);
        }
        return;
    }
    // A tile narrower than one pixel would never advance.
    int tileW = std::max(graphic->Width() / scale, 1);
    int tileH = std::max(graphic->Height() / scale, 1);
    if (scale == 1) {
        SetStretchBltMode(canvas.Handle(), HALFTONE);
        for (int y = rect.Top; y < rect.Bottom; y += tileH)
            for (int x = rect.Left; x < rect.Right; x += tileW)
                canvas.StretchDraw(Bounds(x, y, tileW, tileH), graphic);
        return;
    }
    TBitmap32 dst;
    CanvasToBitmap32(canvas, rect, dst);
    auto src = GraphicToBitmap32(graphic);
    src->Resampler = rkLinear;
    src->DrawMode = dmBlend;
    for (int y = 0; y < rect.Height(); y += tileH)
        for (int x = 0; x < rect.Width(); x += tileW)
            src->DrawTo(dst, TRect32{x, y, x + tileW, y + tileH}, src->BoundsRect());
    Bitmap32ToCanvas(dst, canvas, rect.Left, rect.Top);
}

int ChooseIconImage(const TKIcon& icon, int w, int h, int depth, int flags)
{
    int best = -1, bw = 0, bh = 0, bd = 0;
    for (int i = 0; i < icon.IconCount(); ++i) {
        const TKIconImage& im = icon.Images(i);
        if (im.Width > w || im.Height > h || im.Bpp > depth)
            continue;
        if ((im.Width > bw && im.Height > bh) || (im.Width == bw && im.Height == bh && im.Bpp > bd)) {
            best = i, bw = im.Width, bh = im.Height, bd = im.Bpp;
        }
    }
    if (best < 0) {
        best = 0;
        bw = icon.Images(0).Width, bh = icon.Images(0).Height, bd = icon.Images(0).Bpp;
    }
    if (flags & difStretch) {
        for (int i = 0; i < icon.IconCount(); ++i) {
            const TKIconImage& im = icon.Images(i);
            if (im.Width >= bw && im.Height >= bh && im.Bpp <= depth && im.Bpp >= bd)
                best = i, bw = im.Width, bh = im.Height, bd = im.Bpp;
        }
    }
    return best;
}

TRect IconTargetRect(const TRect& rect, int w, int h, int flags)
{
    int W = rect.Width(), H = rect.Height();
    if ((flags & difStretch) && (flags & difAspectRatio)) {
        if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
            return Bounds(rect.Left, rect.Top, 0, 0);
        if (static_cast<double>(h) / H >= static_cast<double>(w) / W) {
            int width = MulDiv(w, H, h);
            return Bounds(rect.Left + (W - width) / 2, rect.Top, width, H);
        }
        int height = MulDiv(h, W, w);
        return Bounds(rect.Left, rect.Top + (H - height) / 2, W, height);
    }
    if (flags & difStretch)
        return rect;
    TRect t = Bounds(rect.Left, rect.Top, w, h);
    if (flags & difCenter)
        OffsetRect(t.AsRECT(), (W - w) / 2, (H - h) / 2);
    return t;
}

void DrawIconImage(TCanvas& canvas, const TRect& rect, const TKIcon* icon, int flags)
{
    // An empty rectangle has nothing to show (and no ratio to keep).
    if (!icon || icon->IconCount() == 0 || rect.IsEmpty())
        return;
    int index = ChooseIconImage(*icon, rect.Width(), rect.Height(), ScreenDepth(), flags);
    const TKIconImage& image = icon->Images(index);
    std::unique_ptr<TPNGObject> converted;
    TPNGObject* png = image.IsPNG ? image.PNG.get() : nullptr;
    if (!png) {
        converted = IconImageToPNG(image);
        png = converted.get();
    }
    if (!png)
        return;
    DrawGraphic(canvas, png, IconTargetRect(rect, image.Width, image.Height, flags));
}

void DrawIconGraphic(TCanvas& canvas, const TRect& rect, TGraphic* icon, int flags)
{
    if (auto converted = GraphicToIcon(icon))
        DrawIconImage(canvas, rect, converted.get(), flags);
}

void DrawDesignFrame(TCanvas& canvas, const TRect& rect, TColor color, TControl* control)
{
    int scale = (GetControlScaleFactor(control) + 50) / 100;
    static const WORD normal[8] = {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33};
    static const WORD scaled[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, nullptr);
    // Monochrome rows are padded to 16 bits; SetBitmapBits takes them so.
    uint8_t bits[16] = {};
    for (int i = 0; i < 8; ++i)
        bits[i * 2] = static_cast<uint8_t>((scale >= 2 ? scaled : normal)[i]);
    SetBitmapBits(pattern, sizeof(bits), bits);
    HBRUSH brush = CreatePatternBrush(pattern);
    canvas.Brush().SetColor(color);
    HDC dc = canvas.Handle();
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    COLORREF oldText = SetTextColor(dc, 0xFFFFFF);
    COLORREF oldBk = SetBkColor(dc, ColorToRGB(color));
    const DWORD rop = 0xA000C9;
    PatBlt(dc, rect.Left, rect.Top, rect.Width(), 1, rop);
    PatBlt(dc, rect.Right - 1, rect.Top, 1, rect.Height(), rop);
    PatBlt(dc, rect.Left, rect.Bottom - 1, rect.Width(), 1, rop);
    PatBlt(dc, rect.Left, rect.Top, 1, rect.Height(), rop);
    SetBkColor(dc, oldBk);
    SetTextColor(dc, oldText);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    DeleteObject(pattern);
}

int GetCursorHeight(HCURSOR cursor)
{
    int result = GetSystemMetrics(SM_CYCURSOR);
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info))
        return result;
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
        for (int y = height - 1; y >= 0 && lowest < 0; --y)
            for (int x = 0; x < width; ++x)
                if (dib.Bits[static_cast<size_t>(y) * width + x] & 0xFFFFFF) {
                    lowest = y;
                    break;
                }
        int hot = static_cast<int>(info.yHotspot);
        return lowest >= 0 ? lowest - hot + 1 : height - hot;
    } catch (...) {
        return result;
    }
}

void AlphaBlendBlt(HDC destDC, int xDest, int yDest, int destWidth, int destHeight, HDC srcDC, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, uint8_t alpha)
{
    if (alpha == 255) {
        SetStretchBltMode(destDC, HALFTONE);
        StretchBlt(destDC, xDest, yDest, destWidth, destHeight, srcDC, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY);
        return;
    }
    if (AlphaBlendProc) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, 0};
        AlphaBlendProc(destDC, xDest, yDest, destWidth, destHeight, srcDC, xSrc, ySrc, srcWidth, srcHeight, blend);
        return;
    }
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    TCanvas dest, source;
    dest.SetHandle(destDC);
    source.SetHandle(srcDC);
    TBitmap32 dst, src;
    CanvasToBitmap32(dest, Bounds(xDest, yDest, destWidth, destHeight), dst);
    CanvasToBitmap32(source, Bounds(xSrc, ySrc, srcWidth, srcHeight), src);
    src.DrawMode = dmBlend;
    src.MasterAlpha = alpha;
    src.Resampler = rkLinear;
    src.DrawTo(dst, dst.BoundsRect(), src.BoundsRect());
    Bitmap32ToCanvas(dst, dest, xDest, yDest);
    dest.SetHandle(nullptr);
    source.SetHandle(nullptr);
}

void CalcWideText(TCanvas& canvas, const WideString& text, TRect& rect, UINT format)
{
    HDC dc = canvas.Handle();
    SelectObject(dc, canvas.Font().Handle());
    DrawTextW(dc, W(text), -1, rect.AsRECT(), format | DT_CALCRECT);
}

void DrawWideText(TCanvas& canvas, const WideString& text, TRect rect, UINT format)
{
    // Selected through the canvas: a font selected behind its back would still be in the device
    // context when the canvas frees it, and leak.
    canvas.DrawTextRect(text, rect, format);
}

// ---- off-screen canvases

TxCompatibleCanvas::TxCompatibleCanvas(HDC dc) : FMemDC(CreateCompatibleDC(dc)) { SetHandle(FMemDC); }

TxCompatibleCanvas::~TxCompatibleCanvas()
{
    SetHandle(nullptr);
    DeleteDC(FMemDC);
}

TxDoubleBufferedBitmap::TxDoubleBufferedBitmap(HDC dc, int width, int height)
    : FTargetDC(dc), FWidth(width), FHeight(height)
{
    FBitmap = CreateCompatibleBitmap(dc, std::max(width, 1), std::max(height, 1));
    FMemDC = CreateCompatibleDC(dc);
    FOldBitmap = SelectObject(FMemDC, FBitmap);
    FCanvas = std::make_unique<TCanvas>();
    FCanvas->SetHandle(FMemDC);
}

TxDoubleBufferedBitmap::~TxDoubleBufferedBitmap()
{
    BitBlt(FTargetDC, 0, 0, FWidth, FHeight, FMemDC, 0, 0, SRCCOPY);
    FCanvas.reset();
    SelectObject(FMemDC, FOldBitmap);
    DeleteObject(FBitmap);
    DeleteDC(FMemDC);
}

TxAlphaBlendBitmap::TxAlphaBlendBitmap(TCanvas& canvas, int width, int height, int opacity)
    : FTarget(canvas), FWidth(width), FHeight(height), FOpacity(std::clamp(opacity, 0, 100))
{
    if (FOpacity >= 100)
        return;
    HDC dc = canvas.Handle();
    FBitmap = CreateCompatibleBitmap(dc, std::max(width, 1), std::max(height, 1));
    FMemDC = CreateCompatibleDC(dc);
    FOldBitmap = SelectObject(FMemDC, FBitmap);
    BitBlt(FMemDC, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    FLayer = std::make_unique<TCanvas>();
    FLayer->SetHandle(FMemDC);
}

TxAlphaBlendBitmap::~TxAlphaBlendBitmap()
{
    if (!FLayer)
        return;
    AlphaBlendBlt(FTarget.Handle(), 0, 0, FWidth, FHeight, FMemDC, 0, 0, FWidth, FHeight,
                  static_cast<uint8_t>(FOpacity * 255 / 100));
    FLayer.reset();
    SelectObject(FMemDC, FOldBitmap);
    DeleteObject(FBitmap);
    DeleteDC(FMemDC);
}

// ---- start-up

void InitializeGraphicsUnit()
{
    LoadAlphaBlend();
    // The canvas draws the portable pictures with their transparency.
    RegisterGraphicDrawer([](TCanvas& canvas, const TRect& rect, TGraphic& graphic) {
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
    UnregisterGraphicClass("TJvGIFImage");
    RegisterFileFormat(u"gif", u"CompuServe GIF Image", "TGIFImage", [] { return std::make_unique<TGIFImage>(); });
    RegisterClipboardFormatW(L"GIF Image");
}

void FinalizeGraphicsUnit() { UnregisterGraphicClass("TGIFImage"); }

// Any use of the library brings its start-up along.
extern int ControlsStartupAnchor;
[[gnu::used]] static int* const kStartupAnchor = &ControlsStartupAnchor;
