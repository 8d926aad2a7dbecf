// Off-screen canvases: one compatible with a device context, a double buffer copied onto its
// target when freed, and a layer blended onto its target with an opacity.
#include "controls/xGraphics.h"

// Sets up memory DCs in constructors and tears them down in destructors. The two bitmap classes
// write to their target only on destruction, so the target must outlive them; the pixels go out
// first, then the canvas lets go of the DC, and the bitmap and DC are deleted last.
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
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(FMemDC, FOldBitmap);
    DeleteObject(FBitmap);
    DeleteDC(FMemDC);
}

TxAlphaBlendBitmap::TxAlphaBlendBitmap(TCanvas& canvas, int width, int height, int opacity)
    : FTarget(canvas), FWidth(width), FHeight(height), FOpacity(std::clamp(opacity, 0, 100))
{
    // At full opacity no layer exists, and the destructor has nothing to blend.
    if (FOpacity >= 100)
        return;
    HDC dc = canvas.Handle();
    FBitmap = CreateCompatibleBitmap(dc, std::max(width, 1), std::max(height, 1));
    FMemDC = CreateCompatibleDC(dc);
    FOldBitmap = SelectObject(FMemDC, FBitmap);
    // Starting from the target's own pixels makes undrawn areas blend to themselves.
    BitBlt(FMemDC, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    FLayer = std::make_unique<TCanvas>();
    FLayer->SetHandle(FMemDC);
}

TxAlphaBlendBitmap::~TxAlphaBlendBitmap()
{
    if (!FLayer)
        return;
    // The percentage becomes a byte: 50 gives 50 * 255 / 100 = 127.
    AlphaBlendBlt(FTarget.Handle(), 0, 0, FWidth, FHeight, FMemDC, 0, 0, FWidth, FHeight,
                  static_cast<uint8_t>(FOpacity * 255 / 100));
    FLayer.reset();
    SelectObject(FMemDC, FOldBitmap);
    DeleteObject(FBitmap);
    DeleteDC(FMemDC);
}
