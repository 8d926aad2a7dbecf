// Fonts, brushes, pens, the canvas over a device context, graphics and device-independent bitmaps.
#pragma once

#include "imaging/Graphic.h"
#include "rtl/Classes.h"
#include "ui/Types.h"

#include <memory>
#include <vector>

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TGraphicsObject : public TObject {
public:
    TNotifyEvent OnChange;

protected:
    void Changed();
};

class TFont : public TGraphicsObject {
public:
    TFont();
    ~TFont() override;
    void Assign(const TFont& source);

    const WideString& Name() const { return FName; }
    void SetName(const WideString& name);
    int Height() const { return FHeight; }
    void SetHeight(int height);
    int Size() const; // points at the screen's resolution
    void SetSize(int points);
    uint8_t Style() const { return FStyle; }
    void SetStyle(uint8_t style);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    HFONT Handle();

private:
    void Reset();
    WideString FName;
    int FHeight = -11;
    uint8_t FStyle = 0;
    TColor FColor = clWindowText;
    HFONT FHandle = nullptr;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TGraphicsObject {
public:
    ~TBrush() override;
    void Assign(const TBrush& source);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style);
    // Takes a brush handle the caller keeps (a pattern brush); nullptr returns to the colour.
    void SetHandle(HBRUSH brush);
    HBRUSH Handle();

private:
    void Reset();
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    HBRUSH FHandle = nullptr;
    bool FOwned = true;
};

class TPen : public TGraphicsObject {
public:
    ~TPen() override;
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    int Width() const { return FWidth; }
    void SetWidth(int width);
    HPEN Handle();

private:
    void Reset();
    TColor FColor = clBlack;
    int FWidth = 1;
    HPEN FHandle = nullptr;
};

class TGraphic;

class TCanvas : public TObject {
public:
    TCanvas();
    ~TCanvas() override;

    HDC Handle();
    // Attaches a device context the caller owns (nullptr detaches); the canvas's objects are
    // deselected from the old one first.
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return FHandle != nullptr; }

    TFont& Font() { return FFont; }
    TBrush& Brush() { return FBrush; }
    TPen& Pen() { return FPen; }

    void FillRect(const TRect& rect);
    void FrameRect(const TRect& rect);
    void Rectangle(const TRect& rect);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void TextOut(int x, int y, const WideString& text);
    void TextRect(const TRect& rect, int x, int y, const WideString& text);
    // DrawTextW with the canvas's font and brush selected the canvas's way, so they are let go
    // of again with the device context.
    int DrawTextRect(const WideString& text, TRect& rect, UINT format);
    SIZE TextExtent(const WideString& text);
    int TextWidth(const WideString& text) { return TextExtent(text).cx; }
    int TextHeight(const WideString& text) { return TextExtent(text).cy; }
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
    TColor Pixel(int x, int y);
    void SetPixel(int x, int y, TColor color);
    TRect ClipRect();

protected:
    virtual void CreateHandle() {}
    // Selects the canvas's font, brush and pen as they are now.
    void RequireState(bool font, bool brush, bool pen);

private:
    void Deselect();
    HDC FHandle = nullptr;
    TFont FFont;
    TBrush FBrush;
    TPen FPen;
    HGDIOBJ FOldFont = nullptr;
    HGDIOBJ FOldBrush = nullptr;
    HGDIOBJ FOldPen = nullptr;
};

// Drawing a picture of the portable classes (imaging/) on a canvas: the framework draws its own
// bitmaps; libraries above it register drawers for the other classes.
using TGraphicDrawer = std::function<bool(TCanvas& canvas, const TRect& rect, TGraphic& graphic)>;
void RegisterGraphicDrawer(TGraphicDrawer drawer);
// Draws the graphic stretched into rect; false when no drawer knows its class.
bool DrawGraphicOnCanvas(TCanvas& canvas, const TRect& rect, TGraphic& graphic);

// The picture classes by file extension (lower case, no dot).
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;
void RegisterFileFormat(const WideString& extension, const WideString& description, const char* classId,
                        TGraphicFactory factory);
void UnregisterGraphicClass(const char* classId);
// A new graphic for the extension, or nullptr when no class is registered for it.
std::unique_ptr<TGraphic> GraphicForExtension(const WideString& extension);
const char* GraphicClassIdForExtension(const WideString& extension);
WideString GraphicDescriptionForExtension(const WideString& extension);

enum TPixelFormat { pf24bit, pf32bit };

// A device-independent bitmap (a DIB section, rows top to bottom) with a canvas on it.
class TBitmap : public TGraphic {
public:
    bool Transparent = false;

public:
    TBitmap();
    ~TBitmap() override;
    void LoadFromStream(TStream& stream) override; // a BMP file of 24 or 32 bits
    void SaveToStream(TStream& stream) const override; // a BMP file
    std::unique_ptr<TGraphic> Clone() const override;
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetSize(int width, int height);
    TPixelFormat PixelFormat() const { return FFormat; }
    void SetPixelFormat(TPixelFormat format);
    void* ScanLine(int row);
    HBITMAP Handle() const { return FBitmap; }
    TCanvas& Canvas();
    void Draw(TCanvas& canvas, const TRect& rect);
    // Takes the size of the source and draws it on a white background.
    void Assign(TGraphic* source);

private:
    void Recreate();
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = pf24bit;
    HBITMAP FBitmap = nullptr;
    uint8_t* FBits = nullptr;
    HDC FDC = nullptr;
    HGDIOBJ FOldBitmap = nullptr;
    std::unique_ptr<TCanvas> FCanvas;
};

// Holds one graphic; fires OnChange when it is replaced or changes.
class TPicture : public TObject {
public:
    ~TPicture() override;
    TGraphic* Graphic() const { return FGraphic; }
    // Takes the graphic without copying it; the picture frees it.
    void SetGraphicOwned(TGraphic* graphic);
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }
    void Changed();
    TNotifyEvent OnChange;

private:
    TGraphic* FGraphic = nullptr;
};
