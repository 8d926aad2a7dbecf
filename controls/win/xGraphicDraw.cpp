// Drawing pictures stretched or tiled with their transparency (GDI+ first, else the canvas or
// 32-bit resampling), icons, the design frame, constant-opacity copies and wide text.
#include "controls/xGraphics.h"

#include "controls/xWindows.h"
#include "ui/PaintDC.h"

namespace {
bool IsEmptyGraphic(const TGraphic* graphic) { return !graphic || graphic->Empty(); }

// Colour depth in bits per pixel, from which ChooseIconImage picks among an icon's images.
int ScreenDepth()
{
    HDC dc = GetDC(nullptr);
    int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    return depth;
}
} // namespace

// The ways of drawing are tried in order: icons by their best image, then GDI+, then a plain
// canvas draw when no scaling is needed, and last 32-bit resampling. DrawIconImage comes back here
// with a PNG, which is no icon, so the recursion is one level deep.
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
    // Without GDI+, a picture that must be scaled is blended in memory over a copy of what the
    // canvas already shows.
    auto src = GraphicToBitmap32(graphic);
    BlendOnto(canvas, rect, *src);
}

// Fills rect with copies of the graphic, the first at its top left corner. Unless ignoreResolution
// is set, a high-density PNG is tiled at its size divided by its scale, so a 64 pixel tile at
// scale 2 covers 32 pixels.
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
                // A texture starts at the origin of the device context, not of the rectangle, so
                // it is shifted to the corner of rect.
                GdiPlus::GdipTranslateTextureTransform(brush, static_cast<float>(rect.Left), static_cast<float>(rect.Top),
                                                       GdiPlus::MatrixOrderPrepend);
                // Prepended, the scaling applies before the shift and leaves the shift whole.
                // Appended, a Left of 10 at scale 2 would put the tiles at 5.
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
        // The last column and row are drawn whole and can reach past rect; DrawPicture in the
        // image control sets a clip region before it calls this.
        for (int y = rect.Top; y < rect.Bottom; y += tileH)
            for (int x = rect.Left; x < rect.Right; x += tileW)
                canvas.StretchDraw(Bounds(x, y, tileW, tileH), graphic);
        return;
    }
    // Scaled tiles are all blended into one copy of the canvas area, which is written back once.
    // Their coordinates count from the corner of that copy, so both loops start at 0.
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

void DrawIconImage(TCanvas& canvas, const TRect& rect, const TKIcon* icon, int flags)
{
    // An empty rectangle has nothing to show (and no ratio to keep).
    if (!icon || icon->IconCount() == 0 || rect.IsEmpty())
        return;
    // The choice depends on the target size and the screen depth, so one icon may show different
    // images at different sizes.
    int index = ChooseIconImage(*icon, rect.Width(), rect.Height(), ScreenDepth(), flags);
    const TKIconImage& image = icon->Images(index);
    std::unique_ptr<TPNGObject> converted;
    // A stored PNG stays the property of the icon and is used directly; raw bits are turned into a
    // temporary PNG that converted frees on return.
    TPNGObject* png = image.IsPNG ? image.PNG.get() : nullptr;
    if (!png) {
        converted = IconImageToPNG(image);
        png = converted.get();
    }
    if (!png)
        return;
    // The flags decide how the image sits in rect, so target may be smaller than rect.
    const TRect32 target = IconTargetRect({rect.Left, rect.Top, rect.Right, rect.Bottom}, image.Width, image.Height, flags);
    DrawGraphic(canvas, png, Rect(target.Left, target.Top, target.Right, target.Bottom));
}

// Accepts a graphic of another class as long as GraphicToIcon can turn it into an icon; otherwise
// nothing is drawn.
void DrawIconGraphic(TCanvas& canvas, const TRect& rect, TGraphic* icon, int flags)
{
    if (auto converted = GraphicToIcon(icon))
        DrawIconImage(canvas, rect, converted.get(), flags);
}

// Draws a patterned frame one pixel wide just inside rect, and puts back the brush and colours it
// found in the device context.
void DrawDesignFrame(TCanvas& canvas, const TRect& rect, TColor color, TControl* control)
{
    // The scale factor is a percentage rounded to the nearest whole: 149 gives 1 and 150 gives 2,
    // from where on the second pattern is used.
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
    // A monochrome pattern brush takes its two colours from the text and background colours of the
    // device context, so both are set before the first PatBlt.
    COLORREF oldText = SetTextColor(dc, 0xFFFFFF);
    COLORREF oldBk = SetBkColor(dc, ColorToRGB(color));
    const DWORD rop = 0xA000C9;
    PatBlt(dc, rect.Left, rect.Top, rect.Width(), 1, rop);
    // Right and Bottom lie just outside the rectangle, so its last column and row are at Right - 1
    // and Bottom - 1.
    PatBlt(dc, rect.Right - 1, rect.Top, 1, rect.Height(), rop);
    PatBlt(dc, rect.Left, rect.Bottom - 1, rect.Width(), 1, rop);
    PatBlt(dc, rect.Left, rect.Top, 1, rect.Height(), rop);
    SetBkColor(dc, oldBk);
    SetTextColor(dc, oldText);
    // A brush can't be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    DeleteObject(pattern);
}

// Stretches the source over the destination with one opacity for the whole area: a plain copy at
// 255, else the system's AlphaBlend, else a blend in memory.
void AlphaBlendBlt(HDC destDC, int xDest, int yDest, int destWidth, int destHeight, HDC srcDC, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, uint8_t alpha)
{
    if (alpha == 255) {
        SetStretchBltMode(destDC, HALFTONE);
        StretchBlt(destDC, xDest, yDest, destWidth, destHeight, srcDC, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY);
        return;
    }
    if (AlphaBlendProc) {
        // The last field is 0, so alpha in the source pixels is ignored and only the constant
        // counts; 128 gives about half of each side.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, 0};
        AlphaBlendProc(destDC, xDest, yDest, destWidth, destHeight, srcDC, xSrc, ySrc, srcWidth, srcHeight, blend);
        return;
    }
    // The fallback needs bitmaps of real size, so empty or mirrored areas draw nothing.
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    TCanvas dest, source;
    TCanvasOnDC onDest(dest, destDC), onSource(source, srcDC);
    TBitmap32 dst, src;
    CanvasToBitmap32(dest, Bounds(xDest, yDest, destWidth, destHeight), dst);
    CanvasToBitmap32(source, Bounds(xSrc, ySrc, srcWidth, srcHeight), src);
    src.DrawMode = dmBlend;
    // Both bitmaps were read back fully opaque, so MasterAlpha alone sets the weight of the
    // source.
    src.MasterAlpha = alpha;
    src.Resampler = rkLinear;
    src.DrawTo(dst, dst.BoundsRect(), src.BoundsRect());
    Bitmap32ToCanvas(dst, dest, xDest, yDest);
}

// Nothing is drawn. The width of rect is the limit for wrapping on entry, and rect holds the
// measured size on return.
void CalcWideText(TCanvas& canvas, const WideString& text, TRect& rect, UINT format)
{
    canvas.DrawTextRect(text, rect, format | DT_CALCRECT);
}

void DrawWideText(TCanvas& canvas, const WideString& text, TRect rect, UINT format)
{
    // Selected through the canvas: a font selected behind its back would still be in the device
    // context when the canvas frees it, and leak.
    canvas.DrawTextRect(text, rect, format);
}
