// Scopes of painting: a canvas lent a device context, the device context of one WM_PAINT, and a
// device context's state (clip, origin, objects). Each gives back what it took when the scope ends,
// an exception included.
#pragma once

#include "ui/Graphics.h"

// The canvas draws on dc until the scope ends; the caller owns dc.
class TCanvasOnDC {
public:
    TCanvasOnDC(TCanvas& canvas, HDC dc) : FCanvas(canvas) { FCanvas.SetHandle(dc); }
    ~TCanvasOnDC() { FCanvas.SetHandle(nullptr); }
    TCanvasOnDC(const TCanvasOnDC&) = delete;
    TCanvasOnDC& operator=(const TCanvasOnDC&) = delete;

private:
    TCanvas& FCanvas;
};

// The device context a paint message draws on: the one it brings (WM_PRINTCLIENT, an off-screen
// buffer), or else BeginPaint's, ended with the scope.
class TPaintDC {
public:
    explicit TPaintDC(HWND wnd, HDC given = nullptr) : FWnd(wnd), FDC(given)
    {
        if (!FDC) {
            FDC = BeginPaint(FWnd, &FPaint);
            FOwn = true;
        }
    }
    ~TPaintDC()
    {
        if (FOwn)
            EndPaint(FWnd, &FPaint);
    }
    TPaintDC(const TPaintDC&) = delete;
    TPaintDC& operator=(const TPaintDC&) = delete;

    HDC DC() const { return FDC; }

private:
    HWND FWnd;
    HDC FDC;
    PAINTSTRUCT FPaint{};
    bool FOwn = false;
};

// The device context's state comes back as it was when the scope ends.
class TDCState {
public:
    explicit TDCState(HDC dc) : FDC(dc), FSaved(SaveDC(dc)) {}
    ~TDCState() { RestoreDC(FDC, FSaved); }
    TDCState(const TDCState&) = delete;
    TDCState& operator=(const TDCState&) = delete;

private:
    HDC FDC;
    int FSaved;
};
