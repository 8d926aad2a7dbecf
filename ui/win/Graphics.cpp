/*
 * Wraps GDI fonts, brushes, pens and device contexts in objects that create their handles on
 * demand. A setter that affects a tool's handle drops the cached one, and the next Handle() call
 * builds it from the current properties. Each tool reports changes through OnChange, and a canvas
 * uses that to put the DC's original object back. RequireState then selects the current tools
 * again before text, lines or shapes are drawn.
 */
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

// Copies the properties but not the handle, so each font creates and deletes its own. OnChange is
// not copied either: the listener of this font stays and is told.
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
    // Falls back to 96 so that Size() never divides by zero.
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

// A negative height is the character height without internal leading, hence the sign change. At 96
// pixels per inch, 8 points become -MulDiv(8, 96, 72) = -11, and -11 converts back to 8.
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
    // The color is no part of an HFONT, so the handle is kept. RequireState puts the color into
    // the DC as its text color.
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
        // The name is cut to leave room for the terminator, which the zeroed structure already
        // supplies.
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
    // Deletes only a brush made here. One lent through SetHandle, or the stock null brush, is just
    // forgotten.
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
    // With FOwned false the present handle did not come from FColor, so an equal color is no
    // reason to stop.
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

// The brush stays the caller's and must live as long as it is in use here. Null goes back to a
// brush built from color and style.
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
        // The null brush is a stock object of the system, so it is marked as not owned and Reset()
        // won't delete it.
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
        // A set FOldFont means that the canvas has its own font in the DC. Clearing it makes
        // RequireState store the original again at the next selection; brush and pen work the same
        // way.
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

// Gives the DC back the objects it held before the canvas selected its own. In the destructor this
// comes before the members are destroyed, so the tools are out of the DC when their handles are
// deleted.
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
    // A canvas without a DC asks CreateHandle() for one, and may still have none afterwards;
    // RequireState allows for that.
    if (!FHandle)
        CreateHandle();
    return FHandle;
}

void TCanvas::SetHandle(HDC dc)
{
    if (dc == FHandle)
        return;
    // Has to run while FHandle is still the old DC, since the stored objects belong to that one.
    // The old DC itself is not released here.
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
        // Only the first selection yields the DC's original font. A later one returns the canvas's
        // own, which must not overwrite it.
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
            // Text drawn with an opaque background fills its character cells with the brush color;
            // a clear brush leaves what lies beneath visible.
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
    // With a brush that isn't clear, the whole rectangle is filled with the background color
    // RequireState has set, so text and background are painted in one call.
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
    // A null or empty graphic draws nothing, and a graphic that no drawer accepts is passed over
    // without an error.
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
    // Scales when the two rectangles differ in size. No font, brush or pen takes part in a copy,
    // so RequireState isn't needed.
    StretchBlt(Handle(), dest.Left, dest.Top, dest.Width(), dest.Height(), source.Handle(), src.Left, src.Top,
               src.Width(), src.Height(), SRCCOPY);
}

// Outside the clipping region GetPixel returns CLR_INVALID, which is passed on as if it were a
// color.
TColor TCanvas::Pixel(int x, int y) { return static_cast<TColor>(GetPixel(Handle(), x, y)); }
void TCanvas::SetPixel(int x, int y, TColor color) { ::SetPixel(Handle(), x, y, ColorToRGB(color)); }

TRect TCanvas::ClipRect()
{
    TRect r;
    GetClipBox(Handle(), r.AsRECT());
    return r;
}
