// Drawing routines of the control library and its off-screen canvases: pictures stretched or
// tiled with their transparency (GDI+ first, else the canvas or 32-bit resampling), icons (their
// choice and placement are portable, in xImageLayout.h), resolution scale of PNGs, cursor height,
// wide text, constant-opacity copies.
#pragma once

#include "imaging/Bitmap32.h"
#include "imaging/GifImage.h"
#include "imaging/IconImage.h"
#include "imaging/PngImage.h"
#include "controls/xImageLayout.h"
#include "ui/Controls.h"
#include "ui/GdiPlus.h"

#include <memory>

// The GIF class that the picture registry holds for "gif".
class TGIFImage : public TJvGIFImage {
public:
    std::unique_ptr<TGraphic> Clone() const override;
};

using TAlphaBlendProc = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
extern TAlphaBlendProc AlphaBlendProc;
void LoadAlphaBlend();

void DrawGraphic(TCanvas& canvas, TGraphic* graphic, const TRect& rect);
void TileGraphic(TCanvas& canvas, TGraphic* graphic, const TRect& rect, bool ignoreResolution);
void DrawIconImage(TCanvas& canvas, const TRect& rect, const TKIcon* icon, int flags);
void DrawIconGraphic(TCanvas& canvas, const TRect& rect, TGraphic* icon, int flags);
std::unique_ptr<TPNGObject> IconImageToPNG(const TKIconImage& data);
std::unique_ptr<TKIcon> GraphicToIcon(TGraphic* graphic);
std::unique_ptr<TBitmap32> GraphicToBitmap32(TGraphic* graphic);

// A GDI+ image with the stream it was loaded from.
class TGPImage {
public:
    TGPImage(GdiPlus::GpImage* image, IStream* stream) : FImage(image), FStream(stream) {}
    ~TGPImage();
    GdiPlus::GpImage* Native() const { return FImage; }

private:
    GdiPlus::GpImage* FImage;
    IStream* FStream;
};
std::unique_ptr<TGPImage> GraphicToGPImage(TGraphic* graphic);

bool GetGraphicScale(const TGraphic* graphic, int& scale);
bool PictureHasGraphic(const TPicture* picture);
bool IsAnimatedGIF(const TGraphic* graphic);
bool PictureIsAnimated(const TPicture* picture);
void SetPictureGraphic(TPicture& picture, TGraphic* graphic);
std::unique_ptr<TPNGObject> LoadPNGResource(HINSTANCE instance, const WideString& name, const WideString& type);
std::unique_ptr<TPNGObject> PNGFromBitmap32(const TBitmap32& bitmap);

void DrawDesignFrame(TCanvas& canvas, const TRect& rect, TColor color, TControl* control);
int GetCursorHeight(HCURSOR cursor);
void AlphaBlendBlt(HDC destDC, int xDest, int yDest, int destWidth, int destHeight, HDC srcDC, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, uint8_t alpha);
void CalcWideText(TCanvas& canvas, const WideString& text, TRect& rect, UINT format);
void DrawWideText(TCanvas& canvas, const WideString& text, TRect rect, UINT format);

// Copies what the canvas shows in rect into a 32-bit bitmap (alpha 255) and back.
void CanvasToBitmap32(TCanvas& canvas, const TRect& rect, TBitmap32& bitmap);
void Bitmap32ToCanvas(const TBitmap32& bitmap, TCanvas& canvas, int x, int y);
// Draws src over what the canvas shows in rect, resampled to rect's size.
void BlendOnto(TCanvas& canvas, const TRect& rect, TBitmap32& src);

// The start-up and clean-up of this unit.
void InitializeGraphicsUnit();
void FinalizeGraphicsUnit();

// A canvas on a memory device context compatible with a given one.
class TxCompatibleCanvas : public TCanvas {
public:
    explicit TxCompatibleCanvas(HDC dc);
    ~TxCompatibleCanvas() override;

private:
    HDC FMemDC;
};

// Off-screen bitmap copied onto its target when freed.
class TxDoubleBufferedBitmap {
public:
    TxDoubleBufferedBitmap(HDC dc, int width, int height);
    ~TxDoubleBufferedBitmap();
    TxDoubleBufferedBitmap(const TxDoubleBufferedBitmap&) = delete;
    TxDoubleBufferedBitmap& operator=(const TxDoubleBufferedBitmap&) = delete;
    TCanvas& Canvas() { return *FCanvas; }

private:
    std::unique_ptr<TCanvas> FCanvas;
    HBITMAP FBitmap;
    HDC FMemDC;
    HGDIOBJ FOldBitmap;
    HDC FTargetDC;
    int FWidth, FHeight;
};

// A layer blended onto its target with an opacity (0 ... 100) when freed.
class TxAlphaBlendBitmap {
public:
    TxAlphaBlendBitmap(TCanvas& canvas, int width, int height, int opacity);
    ~TxAlphaBlendBitmap();
    TxAlphaBlendBitmap(const TxAlphaBlendBitmap&) = delete;
    TxAlphaBlendBitmap& operator=(const TxAlphaBlendBitmap&) = delete;
    TCanvas& Canvas() { return FLayer ? *FLayer : FTarget; }
    int Opacity() const { return FOpacity; }

private:
    TCanvas& FTarget;
    std::unique_ptr<TCanvas> FLayer;
    HBITMAP FBitmap = nullptr;
    HDC FMemDC = nullptr;
    HGDIOBJ FOldBitmap = nullptr;
    int FWidth, FHeight, FOpacity;
};
