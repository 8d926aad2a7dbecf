// Pictures: the registries of drawers and file formats, the device-independent bitmap, and
// the picture holder.
#include "ui/Graphics.h"

#include <algorithm>
#include <string>

// ---- drawing and picture class registries

namespace {
// A static inside a function is built at its first use, so static initializers in other files can
// register before this file's own globals would be ready. Formats() relies on the same.
std::vector<TGraphicDrawer>& Drawers()
{
    static std::vector<TGraphicDrawer> drawers;
    return drawers;
}

struct TFormatEntry {
    WideString Extension;
    WideString Description;
    // Only the pointer is kept, so the text must outlive the entry, as a string literal does.
    // UnregisterGraphicClass compares the characters, not the address.
    const char* ClassId;
    TGraphicFactory Factory;
};

std::vector<TFormatEntry>& Formats()
{
    static std::vector<TFormatEntry> formats;
    return formats;
}

WideString Lower(WideString s)
{
    // Changes ASCII letters only; other letters must already match in case.
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return s;
}

const TFormatEntry* FindFormat(const WideString& extension)
{
    WideString ext = Lower(extension);
    // ".BMP" and "bmp" both find "bmp". Only the lookup strips the dot, so extensions have to be
    // registered without one.
    if (!ext.empty() && ext[0] == u'.')
        ext.erase(0, 1);
    auto& list = Formats();
    // The newest entry wins, so a later registration overrides an earlier one for the same
    // extension, and the earlier one counts again once the later is removed. The returned pointer
    // leads into the vector and is good only until the registry changes.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->Extension == ext)
            return &*it;
    return nullptr;
}
} // namespace

void RegisterGraphicDrawer(TGraphicDrawer drawer) { Drawers().push_back(std::move(drawer)); }

bool DrawGraphicOnCanvas(TCanvas& canvas, const TRect& rect, TGraphic& graphic)
{
    // Bitmaps are handled before the registry is asked, so a registered drawer can't take them
    // over.
    if (auto* bitmap = dynamic_cast<TBitmap*>(&graphic)) {
        bitmap->Draw(canvas, rect);
        return true;
    }
    auto& list = Drawers();
    // The newest drawer is asked first. One that returns false passes the graphic on to the next
    // older one.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)(canvas, rect, graphic))
            return true;
    return false;
}

void RegisterFileFormat(const WideString& extension, const WideString& description, const char* classId,
                        TGraphicFactory factory)
{
    Formats().push_back({Lower(extension), description, classId, std::move(factory)});
}

void UnregisterGraphicClass(const char* classId)
{
    auto& list = Formats();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [classId](const TFormatEntry& e) { return std::string(e.ClassId) == classId; }),
               list.end());
}

std::unique_ptr<TGraphic> GraphicForExtension(const WideString& extension)
{
    const TFormatEntry* entry = FindFormat(extension);
    return entry ? entry->Factory() : nullptr;
}

const char* GraphicClassIdForExtension(const WideString& extension)
{
    const TFormatEntry* entry = FindFormat(extension);
    return entry ? entry->ClassId : nullptr;
}

WideString GraphicDescriptionForExtension(const WideString& extension)
{
    const TFormatEntry* entry = FindFormat(extension);
    return entry ? entry->Description : WideString();
}

// ---- TBitmap

TBitmap::TBitmap() = default;

TBitmap::~TBitmap()
{
    // The order matters: the canvas puts the old tools back into FDC, so it goes while the DC
    // exists, and GDI won't delete a bitmap that is still selected into a DC.
    FCanvas.reset();
    if (FDC) {
        SelectObject(FDC, FOldBitmap);
        DeleteDC(FDC);
    }
    if (FBitmap)
        DeleteObject(FBitmap);
}

// Replaces the pixel memory after a change of size or format. The old picture is lost, and
// pointers obtained from ScanLine no longer hold. The DC and the canvas object survive, so a
// reference from Canvas() stays valid.
void TBitmap::Recreate()
{
    if (FCanvas)
        FCanvas->SetHandle(nullptr);
    if (FDC)
        SelectObject(FDC, FOldBitmap);
    if (FBitmap)
        DeleteObject(FBitmap);
    FBitmap = nullptr;
    FBits = nullptr;
    if (FWidth > 0 && FHeight > 0) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = FWidth;
        bi.bmiHeader.biHeight = -FHeight; // top-down rows
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = FFormat == pf32bit ? 32 : 24;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        FBitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!FBitmap)
            throw EOutOfMemory("Out of system resources");
        FBits = static_cast<uint8_t*>(bits);
        GdiFlush();
        // Rows are padded to four bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes
        // for 15 bytes of color. The fill makes a new bitmap white.
        std::fill_n(FBits, static_cast<size_t>((FWidth * (FFormat == pf32bit ? 32 : 24) + 31) / 32 * 4) * FHeight, 0xFF);
    }
    if (FDC) {
        // With a size of zero there is no bitmap, and the DC keeps the one it was created with.
        SelectObject(FDC, FBitmap ? FBitmap : FOldBitmap);
        if (FCanvas)
            FCanvas->SetHandle(FDC);
    }
}

void TBitmap::SetSize(int width, int height)
{
    if (width == FWidth && height == FHeight)
        return;
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    Recreate();
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == FFormat)
        return;
    FFormat = format;
    Recreate();
    Changed();
}

void* TBitmap::ScanLine(int row)
{
    if (!FBits || row < 0 || row >= FHeight)
        throw Exception("Scan line index out of range");
    // GDI may hold back drawing calls in a batch. Flushing completes them before the caller reads
    // or writes the memory directly.
    GdiFlush();
    size_t stride = static_cast<size_t>((FWidth * (FFormat == pf32bit ? 32 : 24) + 31) / 32 * 4);
    return FBits + stride * row;
}

TCanvas& TBitmap::Canvas()
{
    if (!FCanvas) {
        FDC = CreateCompatibleDC(nullptr);
        // The DC's initial bitmap is kept because it must be selected again before FBitmap can be
        // deleted.
        FOldBitmap = GetCurrentObject(FDC, OBJ_BITMAP);
        if (FBitmap)
            SelectObject(FDC, FBitmap);
        FCanvas = std::make_unique<TCanvas>();
        FCanvas->SetHandle(FDC);
    }
    return *FCanvas;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    if (!FBitmap)
        return;
    HDC src = Canvas().Handle();
    GdiFlush();
    if (rect.Width() == FWidth && rect.Height() == FHeight)
        BitBlt(canvas.Handle(), rect.Left, rect.Top, FWidth, FHeight, src, 0, 0, SRCCOPY);
    else
        StretchBlt(canvas.Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), src, 0, 0, FWidth, FHeight,
                   SRCCOPY);
}

// Takes over the size of the source but keeps its own pixel format. The source is drawn on white,
// so its transparent parts come out white. Null empties the bitmap.
void TBitmap::Assign(TGraphic* source)
{
    if (!source) {
        SetSize(0, 0);
        return;
    }
    SetSize(source->Width(), source->Height());
    if (!Empty()) {
        Canvas().Brush().SetColor(clWhite);
        Canvas().FillRect(Bounds(0, 0, FWidth, FHeight));
        DrawGraphicOnCanvas(Canvas(), Bounds(0, 0, FWidth, FHeight), *source);
    }
}

void TBitmap::SaveToStream(TStream& stream) const
{
    int bits = FFormat == pf32bit ? 32 : 24;
    // The file uses the same row padding as the memory, and the negative height below marks the
    // rows as top-down, so the pixels go out in one block. A 5 x 2 bitmap of 24 bits has 2 * 16 =
    // 32 bytes of pixels and a file of 54 + 32 = 86.
    uint32_t stride = static_cast<uint32_t>((FWidth * bits + 31) / 32 * 4);
    uint32_t imageSize = stride * static_cast<uint32_t>(FHeight);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    fh.bfSize = fh.bfOffBits + imageSize;
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof(ih);
    ih.biWidth = FWidth;
    ih.biHeight = -FHeight;
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<WORD>(bits);
    ih.biCompression = BI_RGB;
    ih.biSizeImage = imageSize;
    stream.WriteBuffer(&fh, sizeof(fh));
    stream.WriteBuffer(&ih, sizeof(ih));
    if (FBits) {
        GdiFlush();
        stream.WriteBuffer(FBits, imageSize);
    }
}

void TBitmap::LoadFromStream(TStream& stream)
{
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    stream.ReadBuffer(&fh, sizeof(fh));
    stream.ReadBuffer(&ih, sizeof(ih));
    // Only uncompressed 24 and 32 bit images are taken. The limits also keep the later arithmetic
    // within an int: the height can be negated, and a row has at most 32768 * 32 = 1048576 bits.
    if (fh.bfType != 0x4D42 || ih.biSize < sizeof(ih) || (ih.biBitCount != 24 && ih.biBitCount != 32) ||
        ih.biCompression != BI_RGB || ih.biWidth <= 0 || ih.biHeight == 0 || ih.biWidth > 32768 ||
        ih.biHeight > 32768 || ih.biHeight < -32768)
        throw EInvalidGraphic("Unsupported bitmap");
    // Steps over the rest of a longer header: one of 124 bytes leaves 84 to skip.
    stream.Seek(static_cast<int64_t>(ih.biSize) - static_cast<int64_t>(sizeof(ih)), soCurrent);
    bool bottomUp = ih.biHeight > 0;
    FFormat = ih.biBitCount == 32 ? pf32bit : pf24bit;
    // FFormat was set directly, without Recreate(). A width of 0 makes SetSize see a difference
    // and rebuild the memory even if the size is the same as before.
    FWidth = 0;
    SetSize(ih.biWidth, bottomUp ? ih.biHeight : -ih.biHeight);
    size_t stride = static_cast<size_t>((FWidth * ih.biBitCount + 31) / 32 * 4);
    // A positive height means that the file starts with the bottom row: of 3 rows, the first one
    // read goes to row 2.
    for (int y = 0; y < FHeight; ++y)
        stream.ReadBuffer(static_cast<uint8_t*>(ScanLine(bottomUp ? FHeight - 1 - y : y)), static_cast<int64_t>(stride));
    // SetSize reported a change before the rows were read; this one tells listeners that the
    // pixels are there.
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
    // Set before SetSize, so the copy's memory is created in the right format and has the same row
    // length as this one. The listener is not copied.
    copy->FFormat = FFormat;
    copy->SetSize(FWidth, FHeight);
    if (FBits && copy->FBits) {
        GdiFlush();
        size_t stride = static_cast<size_t>((FWidth * (FFormat == pf32bit ? 32 : 24) + 31) / 32 * 4);
        std::copy_n(FBits, stride * FHeight, copy->FBits);
    }
    return copy;
}

// ---- TPicture

TPicture::~TPicture() { delete FGraphic; }

// Takes ownership and deletes the former graphic, so pointers to that one end here. Passing the
// present graphic again must do nothing, or it would be deleted and then kept. Later changes of
// the graphic are passed on to OnChange; the exchange itself raises none.
void TPicture::SetGraphicOwned(TGraphic* graphic)
{
    if (graphic == FGraphic)
        return;
    delete FGraphic;
    FGraphic = graphic;
    if (FGraphic)
        FGraphic->OnChange = [this](TGraphic*) { Changed(); };
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}
