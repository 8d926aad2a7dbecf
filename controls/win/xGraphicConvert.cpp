// Conversions among the pictures the library draws: to 32-bit bitmaps, icons, PNG images and
// GDI+ images, and the questions asked of a picture (resolution scale, animation).
#include "controls/xGraphics.h"

#include "imaging/GR32_LoadGIF.h"
#include "imaging/GR32_LoadPNG.h"
#include "imaging/GR32_ToPNG.h"

#include <shlwapi.h>

#include <cmath>

// The result is never null: a null or empty graphic gives an empty bitmap, so callers need only
// look at its size. PNG and GIF pictures go through their own converters; the rest are assigned to
// a 32-bit bitmap and copied row by row.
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
        // The fourth byte of such a row is not relied on as alpha, so it is set to 255 and the
        // picture comes out opaque.
        for (int y = 0; y < temp.Height(); ++y) {
            auto* row = static_cast<const TColor32*>(temp.ScanLine(y));
            for (int x = 0; x < temp.Width(); ++x)
                bitmap->ScanLine(y)[x] = row[x] | 0xFF000000u;
        }
    }
    return bitmap;
}

std::unique_ptr<TPNGObject> PNGFromBitmap32(const TBitmap32& bitmap) { return Bitmap32ToPNG(&bitmap); }

// Null means the image can't be used: missing bits, a size of zero or less, arrays too short for
// the size, or an exception on the way. DrawIconImage then draws nothing.
std::unique_ptr<TPNGObject> IconImageToPNG(const TKIconImage& data)
{
    try {
        if (data.MaskBits.empty() || data.ColorBits.empty() || data.Width <= 0 || data.Height <= 0)
            return nullptr;
        auto png = std::make_unique<TPNGObject>(COLOR_RGBALPHA, 8, data.Width, data.Height);
        size_t maskRow = data.MaskRowBytes();
        // Both lengths are checked before the loop reads through raw pointers. Colour takes 4
        // bytes a pixel at this point whatever Bpp says, so a 16 by 16 image needs 1024 bytes.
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
                // The leftmost pixel is the highest bit of its mask byte: x = 10 reads byte 1 with
                // 0x80 >> 2 = 0x20. A set bit makes the pixel transparent whatever its own alpha;
                // the fourth colour byte counts as alpha only at 32 bits per pixel.
                bool transparent = (mask[x >> 3] & (0x80 >> (x & 7))) != 0;
                alpha[x] = transparent ? 0 : (data.Bpp == 32 ? color[x * 4 + 3] : 255);
            }
        }
        return png;
    } catch (...) {
        return nullptr;
    }
}

// The graphic is saved to memory and read back as an icon, so this works for pictures whose saved
// form TKIcon can load. An exception from either step becomes null.
std::unique_ptr<TKIcon> GraphicToIcon(TGraphic* graphic)
{
    if (!graphic)
        return nullptr;
    try {
        auto icon = std::make_unique<TKIcon>();
        TMemoryStream stream;
        graphic->SaveToStream(stream);
        // Saving leaves the position at the end of the stream; loading has to start at the
        // beginning.
        stream.SetPosition(0);
        icon->LoadFromStream(stream);
        return icon;
    } catch (...) {
        return nullptr;
    }
}

TGPImage::~TGPImage()
{
    // GDI+ may read from the stream for as long as the image lives, so the image goes first and
    // the stream after it.
    if (FImage && GdiPlus::GdipDisposeImage)
        GdiPlus::GdipDisposeImage(FImage);
    if (FStream)
        FStream->Release();
}

// Null tells the caller to draw by its own means: GDI+ is unavailable, the class is none of the
// three accepted here, or the data could not be loaded.
std::unique_ptr<TGPImage> GraphicToGPImage(TGraphic* graphic)
{
    if (!graphic || !GdiPlus::Available())
        return nullptr;
    if (!dynamic_cast<TPNGObject*>(graphic) && !dynamic_cast<TBitmap*>(graphic) && !dynamic_cast<TJvGIFImage*>(graphic))
        return nullptr;
    TMemoryStream data;
    graphic->SaveToStream(data);
    // The stream gets its own copy of the bytes, so data may be freed when this function returns.
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(data.Memory()), static_cast<UINT>(data.Size()));
    if (!stream)
        return nullptr;
    GdiPlus::GpImage* image = nullptr;
    // On failure the stream is still ours to release; on success the TGPImage takes over both
    // image and stream.
    if (GdiPlus::GdipLoadImageFromStream(stream, &image) != 0 || !image) {
        stream->Release();
        return nullptr;
    }
    return std::make_unique<TGPImage>(image, stream);
}

// True only for a PNG whose density is a whole multiple of 72 ppi above 72 itself; otherwise scale
// is left at 1.
bool GetGraphicScale(const TGraphic* graphic, int& scale)
{
    scale = 1;
    auto* png = dynamic_cast<const TPNGObject*>(graphic);
    if (!png || !png->pHYs() || png->pHYs()->UnitType != 1)
        return false;
    // Unit type 1 is pixels per metre: 5669 gives 143.99, rounded to 144 ppi and scale 2, while
    // 3780 gives 96 ppi, no multiple of 72, and stays at 1.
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

// The picture takes ownership of the graphic, so the caller must not free it. Changed then tells
// the picture's listeners.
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
    // Resource memory belongs to the module and needs no freeing.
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
