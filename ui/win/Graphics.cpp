#include "ui/Graphics.h"

#include <algorithm>

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---- TFont

TFont::TFont() : FName(u"Tahoma") {}
TFont::~TFont() { Reset(); }

void TFont::Reset()
{
    if (FHandle) {
        DeleteObject(FHandle);
        FHandle = nullptr;
    }
}

void TFont::Assign(const TFont& source)
{
    if (&source == this)
        return;
    FName = source.FName;
    FHeight = source.FHeight;
    FStyle = source.FStyle;
    FColor = source.FColor;
    Reset();
    Changed();
}

static int ScreenLogPixels()
{
    HDC dc = GetDC(nullptr);
    int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi > 0 ? ppi : 96;
}

void TFont::SetName(const WideString& name)
{
    if (name == FName)
        return;
    FName = name;
    Reset();
    Changed();
}

void TFont::SetHeight(int height)
{
    if (height == FHeight)
        return;
    FHeight = height;
    Reset();
    Changed();
}

int TFont::Size() const { return -MulDiv(FHeight, 72, ScreenLogPixels()); }
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, ScreenLogPixels(), 72)); }

void TFont::SetStyle(uint8_t style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Reset();
    Changed();
}

void TFont::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

HFONT TFont::Handle()
{
    if (!FHandle) {
        LOGFONTW lf{};
        lf.lfHeight = FHeight;
        lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (FStyle & fsItalic) != 0;
        lf.lfUnderline = (FStyle & fsUnderline) != 0;
        lf.lfStrikeOut = (FStyle & fsStrikeOut) != 0;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = DEFAULT_QUALITY;
        size_t n = std::min<size_t>(FName.size(), LF_FACESIZE - 1);
        std::copy_n(FName.data(), n, reinterpret_cast<char16_t*>(lf.lfFaceName));
        FHandle = CreateFontIndirectW(&lf);
    }
    return FHandle;
}

// ---- TBrush, TPen

TBrush::~TBrush() { Reset(); }

void TBrush::Reset()
{
    if (FHandle && FOwned)
        DeleteObject(FHandle);
    FHandle = nullptr;
    FOwned = true;
}

void TBrush::Assign(const TBrush& source)
{
    FColor = source.FColor;
    FStyle = source.FStyle;
    Reset();
    Changed();
}

void TBrush::SetColor(TColor color)
{
    if (color == FColor && FOwned)
        return;
    FColor = color;
    FStyle = bsSolid;
    Reset();
    Changed();
}

void TBrush::SetStyle(TBrushStyle style)
{
    FStyle = style;
    Reset();
    Changed();
}

void TBrush::SetHandle(HBRUSH brush)
{
    Reset();
    if (brush) {
        FHandle = brush;
        FOwned = false;
    }
    Changed();
}

HBRUSH TBrush::Handle()
{
    if (!FHandle) {
        FOwned = true;
        FHandle = FStyle == bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(ColorToRGB(FColor));
        if (FStyle == bsClear)
            FOwned = false;
    }
    return FHandle;
}

TPen::~TPen() { Reset(); }

void TPen::Reset()
{
    if (FHandle)
        DeleteObject(FHandle);
    FHandle = nullptr;
}

void TPen::SetColor(TColor color)
{
    FColor = color;
    Reset();
    Changed();
}

void TPen::SetWidth(int width)
{
    FWidth = width;
    Reset();
    Changed();
}

HPEN TPen::Handle()
{
    if (!FHandle)
        FHandle = CreatePen(PS_SOLID, FWidth, ColorToRGB(FColor));
    return FHandle;
}

// ---- TCanvas

TCanvas::TCanvas()
{
    // A changed object is selected again at the next drawing call.
    FFont.OnChange = [this](TObject*) {
        if (FHandle && FOldFont) {
            SelectObject(FHandle, FOldFont);
            FOldFont = nullptr;
        }
    };
    FBrush.OnChange = [this](TObject*) {
        if (FHandle && FOldBrush) {
            SelectObject(FHandle, FOldBrush);
            FOldBrush = nullptr;
        }
    };
    FPen.OnChange = [this](TObject*) {
        if (FHandle && FOldPen) {
            SelectObject(FHandle, FOldPen);
            FOldPen = nullptr;
        }
    };
}

TCanvas::~TCanvas() { Deselect(); }

void TCanvas::Deselect()
{
    if (!FHandle)
        return;
    if (FOldFont)
        SelectObject(FHandle, FOldFont);
    if (FOldBrush)
        SelectObject(FHandle, FOldBrush);
    if (FOldPen)
        SelectObject(FHandle, FOldPen);
    FOldFont = FOldBrush = FOldPen = nullptr;
}

HDC TCanvas::Handle()
{
    if (!FHandle)
        CreateHandle();
    return FHandle;
}

void TCanvas::SetHandle(HDC dc)
{
    if (dc == FHandle)
        return;
    Deselect();
    FHandle = dc;
}

void TCanvas::RequireState(bool font, bool brush, bool pen)
{
    HDC dc = Handle();
    if (!dc)
        return;
    if (font) {
        HGDIOBJ old = SelectObject(dc, FFont.Handle());
        if (!FOldFont)
            FOldFont = old;
        SetTextColor(dc, ColorToRGB(FFont.Color()));
    }
    if (brush) {
        HGDIOBJ old = SelectObject(dc, FBrush.Handle());
        if (!FOldBrush)
            FOldBrush = old;
        if (FBrush.Style() == bsClear)
            SetBkMode(dc, TRANSPARENT);
        else {
            SetBkColor(dc, ColorToRGB(FBrush.Color()));
            SetBkMode(dc, OPAQUE);
        }
    }
    if (pen) {
        HGDIOBJ old = SelectObject(dc, FPen.Handle());
        if (!FOldPen)
            FOldPen = old;
    }
}

int TCanvas::DrawTextRect(const WideString& text, TRect& rect, UINT format)
{
    RequireState(true, true, false);
    return DrawTextW(Handle(), W(text), -1, rect.AsRECT(), format);
}

void TCanvas::FillRect(const TRect& rect)
{
    RequireState(false, true, false);
    if (FBrush.Style() != bsClear)
        ::FillRect(Handle(), rect.AsRECT(), FBrush.Handle());
}

void TCanvas::FrameRect(const TRect& rect)
{
    RequireState(false, true, false);
    ::FrameRect(Handle(), rect.AsRECT(), FBrush.Handle());
}

void TCanvas::Rectangle(const TRect& rect)
{
    RequireState(false, true, true);
    ::Rectangle(Handle(), rect.Left, rect.Top, rect.Right, rect.Bottom);
}

void TCanvas::MoveTo(int x, int y)
{
    RequireState(false, false, true);
    MoveToEx(Handle(), x, y, nullptr);
}

void TCanvas::LineTo(int x, int y)
{
    RequireState(false, false, true);
    ::LineTo(Handle(), x, y);
}

void TCanvas::TextOut(int x, int y, const WideString& text)
{
    RequireState(true, true, false);
    ::TextOutW(Handle(), x, y, W(text), static_cast<int>(text.size()));
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const WideString& text)
{
    RequireState(true, true, false);
    UINT options = ETO_CLIPPED | (FBrush.Style() != bsClear ? ETO_OPAQUE : 0);
    ExtTextOutW(Handle(), x, y, options, rect.AsRECT(), W(text), static_cast<UINT>(text.size()), nullptr);
}

SIZE TCanvas::TextExtent(const WideString& text)
{
    RequireState(true, false, false);
    SIZE size{};
    GetTextExtentPoint32W(Handle(), W(text), static_cast<int>(text.size()), &size);
    return size;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (graphic && !graphic->Empty())
        DrawGraphicOnCanvas(*this, Bounds(x, y, graphic->Width(), graphic->Height()), *graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    if (graphic && !graphic->Empty())
        DrawGraphicOnCanvas(*this, rect, *graphic);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src)
{
    StretchBlt(Handle(), dest.Left, dest.Top, dest.Width(), dest.Height(), source.Handle(), src.Left, src.Top,
               src.Width(), src.Height(), SRCCOPY);
}

TColor TCanvas::Pixel(int x, int y) { return static_cast<TColor>(GetPixel(Handle(), x, y)); }
void TCanvas::SetPixel(int x, int y, TColor color) { ::SetPixel(Handle(), x, y, ColorToRGB(color)); }

TRect TCanvas::ClipRect()
{
    TRect r;
    GetClipBox(Handle(), r.AsRECT());
    return r;
}

// ---- drawing and picture class registries

namespace {
std::vector<TGraphicDrawer>& Drawers()
{
    static std::vector<TGraphicDrawer> drawers;
    return drawers;
}

struct TFormatEntry {
    WideString Extension;
    WideString Description;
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
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return s;
}

const TFormatEntry* FindFormat(const WideString& extension)
{
    WideString ext = Lower(extension);
    if (!ext.empty() && ext[0] == u'.')
        ext.erase(0, 1);
    auto& list = Formats();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->Extension == ext)
            return &*it;
    return nullptr;
}
} // namespace

void RegisterGraphicDrawer(TGraphicDrawer drawer) { Drawers().push_back(std::move(drawer)); }

bool DrawGraphicOnCanvas(TCanvas& canvas, const TRect& rect, TGraphic& graphic)
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(&graphic)) {
        bitmap->Draw(canvas, rect);
        return true;
    }
    auto& list = Drawers();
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
    FCanvas.reset();
    if (FDC) {
        SelectObject(FDC, FOldBitmap);
        DeleteDC(FDC);
    }
    if (FBitmap)
        DeleteObject(FBitmap);
}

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
        std::fill_n(FBits, static_cast<size_t>((FWidth * (FFormat == pf32bit ? 32 : 24) + 31) / 32 * 4) * FHeight, 0xFF);
    }
    if (FDC) {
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
    GdiFlush();
    size_t stride = static_cast<size_t>((FWidth * (FFormat == pf32bit ? 32 : 24) + 31) / 32 * 4);
    return FBits + stride * row;
}

TCanvas& TBitmap::Canvas()
{
    if (!FCanvas) {
        FDC = CreateCompatibleDC(nullptr);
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
    if (fh.bfType != 0x4D42 || ih.biSize < sizeof(ih) || (ih.biBitCount != 24 && ih.biBitCount != 32) ||
        ih.biCompression != BI_RGB || ih.biWidth <= 0 || ih.biHeight == 0 || ih.biWidth > 32768 ||
        ih.biHeight > 32768 || ih.biHeight < -32768)
        throw EInvalidGraphic("Unsupported bitmap");
    stream.Seek(static_cast<int64_t>(ih.biSize) - static_cast<int64_t>(sizeof(ih)), soCurrent);
    bool bottomUp = ih.biHeight > 0;
    FFormat = ih.biBitCount == 32 ? pf32bit : pf24bit;
    FWidth = 0;
    SetSize(ih.biWidth, bottomUp ? ih.biHeight : -ih.biHeight);
    size_t stride = static_cast<size_t>((FWidth * ih.biBitCount + 31) / 32 * 4);
    for (int y = 0; y < FHeight; ++y)
        stream.ReadBuffer(static_cast<uint8_t*>(ScanLine(bottomUp ? FHeight - 1 - y : y)), static_cast<int64_t>(stride));
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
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
