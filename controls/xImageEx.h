// A picture view: any graphic at its size, centred, stretched (with or without its aspect
// ratio) or tiled inside a margin, faded with an opacity, over an optional checkerboard, and
// animated GIFs played frame by frame with their delays and disposal methods.
#pragma once

#include "controls/xImageLayout.h"
#include "imaging/PngImage.h"
#include "ui/ExtCtrls.h"
#include "ui/Graphics.h"

#include <memory>

using TxAnimationEvent = std::function<void(TObject* Sender, TBitmap* Frame)>;

class TxImageEx : public TGraphicControl {
public:
    explicit TxImageEx(TComponent* AOwner);
    ~TxImageEx() override;

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TPicture& Picture() { return *FPicture; }
    // Takes a copy of the graphic (nullptr empties the picture).
    void SetPicture(const TGraphic* graphic);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool KeepAspectRatio() const { return FKeepAspectRatio; }
    void SetKeepAspectRatio(bool value);
    bool Tile() const { return FTile; }
    void SetTile(bool value);
    int Margin() const { return FMargin; }
    void SetMargin(int value);
    bool ShowChessBoard() const { return FShowChessBoard; }
    void SetShowChessBoard(bool value);
    int Opacity() const { return FOpacity; }
    void SetOpacity(int value);
    bool IgnoreImagePPI() const { return FIgnoreImagePPI; }
    void SetIgnoreImagePPI(bool value);

    TNotifyEvent OnChange;
    TxAnimationEvent OnAnimate;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // The animation's state, for those who look at it.
    int CurrentFrame() const { return FCurrentFrame; }
    TTimer* AnimationTimer() const { return FAnimationTimer; }
    TRect InnerRect() const { return Rect(FMargin, FMargin, FWidth - FMargin, FHeight - FMargin); }

    void SetBounds(int left, int top, int width, int height) override;
    void AdjustSize();

protected:
    void Paint() override;
    void WndProc(TMessage& message) override;

private:
    void PictureUpdated();
    void DrawPicture(TCanvas& canvas);
    void DrawCell(TCanvas& canvas, TGraphic* graphic, bool animated, uint32_t transColor, const TRect& cell);
    TBitmap* RenderFrame(int index, uint32_t& transColor);
    void ResetAnimation();
    void AnimationTick();
    int FrameDelay() const;
    const TJvGIFImage* Gif() const;

    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = true;
    bool FCenter = false, FStretch = false, FKeepAspectRatio = false, FTile = false;
    int FMargin = 0;
    bool FIgnoreImagePPI = false, FShowChessBoard = false;
    int FOpacity = 100;
    std::unique_ptr<TPNGObject> FChessBoardTile;
    TTimer* FAnimationTimer = nullptr;
    int FCurrentFrame = 0;
    TGifComposer FComposer;
    std::unique_ptr<TBitmap> FComposedFrame;
    bool FAdjusting = false;
};
