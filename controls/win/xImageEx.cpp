/*
 * Shows a picture, still or animated, with optional stretching, tiling, margin, opacity and a
 * chessboard behind it. A change of picture arrives in PictureUpdated, which sets the timer, the
 * automatic size and the first frame before repainting. Paint draws on a layer through
 * DrawPicture, which works out the placement and hands each cell to DrawCell or the tiling to
 * TileGraphic. For animations AnimationTick advances the current frame, and RenderFrame composes
 * it into a bitmap kept between paints.
 */
#include "controls/xImageEx.h"

#include "controls/xGraphics.h"
#include "ui/PaintDC.h"

#include <cstring>

TxImageEx::TxImageEx(TComponent* AOwner) : TGraphicControl(AOwner)
{
    ControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks; // not opaque: the parent shows through
    FWidth = 105;
    FHeight = 105;
    ParentColor = true;
    FPicture = std::make_unique<TPicture>();
    // Changes made directly to the picture also come through here, not only those made by
    // SetPicture.
    FPicture->OnChange = [this](TObject*) { PictureUpdated(); };
    FAnimationTimer = new TTimer(this);
    FAnimationTimer->SetEnabled(false);
    FAnimationTimer->OnTimer = [this](TObject*) { AnimationTick(); };
}

TxImageEx::~TxImageEx()
{
    // The flag makes a late tick return at once. The handlers capture this object, so they are
    // cleared before the timer and the picture go.
    ComponentState |= csDestroying;
    FAnimationTimer->OnTimer = nullptr;
    delete FAnimationTimer;
    FAnimationTimer = nullptr;
    FPicture->OnChange = nullptr;
}

const TJvGIFImage* TxImageEx::Gif() const { return dynamic_cast<const TJvGIFImage*>(FPicture->Graphic()); }

// The control keeps its own clone and the caller keeps the original; null clears the picture.
void TxImageEx::SetPicture(const TGraphic* graphic)
{
    FPicture->SetGraphicOwned(graphic ? graphic->Clone().release() : nullptr);
    FPicture->Changed();
}

void TxImageEx::SetAutoSize(bool value)
{
    FAutoSize = value;
    AdjustSize();
}

void TxImageEx::SetCenter(bool value)
{
    if (value != FCenter) {
        FCenter = value;
        Invalidate();
    }
}

void TxImageEx::SetStretch(bool value)
{
    if (value != FStretch) {
        FStretch = value;
        Invalidate();
    }
}

void TxImageEx::SetKeepAspectRatio(bool value)
{
    if (value != FKeepAspectRatio) {
        FKeepAspectRatio = value;
        if (FStretch)
            Invalidate();
    }
}

void TxImageEx::SetTile(bool value)
{
    if (value != FTile) {
        FTile = value;
        Invalidate();
    }
}

void TxImageEx::SetMargin(int value)
{
    if (value != FMargin) {
        FMargin = value;
        Invalidate();
    }
}

void TxImageEx::SetShowChessBoard(bool value)
{
    if (value != FShowChessBoard) {
        FShowChessBoard = value;
        Invalidate();
    }
}

void TxImageEx::SetOpacity(int value)
{
    if (value != FOpacity) {
        // The stored value stays within 0 to 100, so 150 is kept as 100.
        FOpacity = std::clamp(value, 0, 100);
        Invalidate();
    }
}

void TxImageEx::SetIgnoreImagePPI(bool value)
{
    if (value != FIgnoreImagePPI) {
        FIgnoreImagePPI = value;
        // The scale is part of the automatic size, so a change can resize the control as well.
        AdjustSize();
        Invalidate();
    }
}

// The handler runs first and may itself alter the picture, so the animated state is read only
// after it. The animation is reset before Repaint, or the new picture would be painted with the
// frame number and composed image of the old one.
void TxImageEx::PictureUpdated()
{
    if (OnChange)
        OnChange(this);
    bool animated = PictureIsAnimated(FPicture.get());
    FAnimationTimer->SetEnabled(animated);
    AdjustSize();
    if (animated)
        ResetAnimation();
    Repaint();
}

// Fits the control to the picture plus a margin on each side: 288 by 144 at scale 2 with a margin
// of 4 gives 152 by 80. Without automatic size, or with no usable picture, it only invalidates.
void TxImageEx::AdjustSize()
{
    if (FAutoSize && PictureHasGraphic(FPicture.get()) && !FAdjusting) {
        int w, h;
        if (PictureIsAnimated(FPicture.get())) {
            // Single frames may cover only part of the animation, so the size of the GIF's logical
            // screen is used.
            w = Gif()->ScreenWidth();
            h = Gif()->ScreenHeight();
        } else {
            w = FPicture->Width();
            h = FPicture->Height();
            int scale = 1;
            if (!FIgnoreImagePPI && GetGraphicScale(FPicture->Graphic(), scale)) {
                w /= scale;
                h /= scale;
            }
        }
        // The flag keeps the size change made here from starting another adjustment.
        FAdjusting = true;
        TGraphicControl::SetBounds(FLeft, FTop, w + 2 * FMargin, h + 2 * FMargin);
        FAdjusting = false;
    }
    Invalidate();
}

void TxImageEx::SetBounds(int left, int top, int width, int height)
{
    // Compared before the inherited call, which takes over the new size.
    bool resized = width != FWidth || height != FHeight;
    TGraphicControl::SetBounds(left, top, width, height);
    if (resized && !FAdjusting)
        AdjustSize(); // an automatic size wins over a size set from outside
}

void TxImageEx::WndProc(TMessage& m)
{
    TGraphicControl::WndProc(m);
    if (m.Msg == CM_MOUSEENTER && OnMouseEnter)
        OnMouseEnter(this);
    else if (m.Msg == CM_MOUSELEAVE && OnMouseLeave)
        OnMouseLeave(this);
}

void TxImageEx::Paint()
{
    TRect client = Rect(0, 0, FWidth, FHeight);
    {
        // The layer ends with this block, so the design frame below is drawn on the control's own
        // canvas and does not fade with the opacity.
        TxAlphaBlendBitmap layer(FCanvas, FWidth, FHeight, FOpacity); // blended also on an exception
        TCanvas& canvas = layer.Canvas();
        if (FShowChessBoard) {
            // Loaded on first use and kept for later paints.
            if (!FChessBoardTile)
                FChessBoardTile = LoadPNGResource(GetModuleHandleW(nullptr), u"X_CHESS_BOARD", u"PNG");
            TileGraphic(canvas, FChessBoardTile.get(), client, false);
        }
        if (PictureHasGraphic(FPicture.get()))
            DrawPicture(canvas);
    }
    if (ComponentState & csDesigning)
        DrawDesignFrame(FCanvas, client, clGray, this);
}

void TxImageEx::DrawPicture(TCanvas& canvas)
{
    bool animated = PictureIsAnimated(FPicture.get());
    uint32_t transColor = TGifComposer::NoColor;
    TGraphic* g;
    if (animated) {
        g = RenderFrame(FCurrentFrame, transColor);
        if (!g)
            return;
        // The handler gets the composed bitmap itself, so it can draw on the frame before it is
        // shown.
        if (OnAnimate)
            OnAnimate(this, static_cast<TBitmap*>(g));
        // What the handler drew is carried into the next incremental frame.
        if (TBitmap32* composed = FComposer.Composed()) {
            auto* frame = static_cast<TBitmap*>(g);
            for (int y = 0; y < composed->Height(); ++y)
                std::memcpy(composed->ScanLine(y), frame->ScanLine(y), size_t(composed->Width()) * 4);
        }
    } else {
        g = FPicture->Graphic();
    }
    TImagePlacementInput in;
    in.Width = FWidth;
    in.Height = FHeight;
    in.Margin = FMargin;
    in.GraphicWidth = g->Width();
    in.GraphicHeight = g->Height();
    int scale = 1;
    // An animated frame is a plain bitmap without a density, so its scale stays 1.
    if (!FIgnoreImagePPI && GetGraphicScale(g, scale))
        in.Scale = scale;
    in.Tile = FTile;
    in.Icon = dynamic_cast<TKIcon*>(g) != nullptr;
    in.Stretch = FStretch;
    in.KeepAspectRatio = FKeepAspectRatio;
    in.Center = FCenter;
    TRect32 p = ImagePlacement(in);
    TRect r = Rect(p.Left, p.Top, p.Right, p.Bottom);
    if (!FTile) {
        DrawCell(canvas, g, animated, transColor, r);
        return;
    }
    HDC dc = canvas.Handle();
    TDCState state(dc);
    // Cuts the last tiles at the edge of the area: tiles 30 wide in a width of 100 start at 0, 30,
    // 60 and 90, and the last shows 10 pixels.
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
    if (animated) {
        // At least one pixel, or the loops below would never advance.
        int w = std::max(1, g->Width() / in.Scale), h = std::max(1, g->Height() / in.Scale);
        for (int y = r.Top; y < r.Bottom; y += h)
            for (int x = r.Left; x < r.Right; x += w)
                DrawCell(canvas, g, true, transColor, Bounds(x, y, w, h));
    } else {
        TileGraphic(canvas, g, r, FIgnoreImagePPI);
    }
}

// Draws one copy of the picture into cell. Animated frames must be the 32-bit bitmaps of
// RenderFrame, since their rows are copied as 4 bytes a pixel.
void TxImageEx::DrawCell(TCanvas& canvas, TGraphic* g, bool animated, uint32_t transColor, const TRect& cell)
{
    if (animated) {
        auto* frame = static_cast<TBitmap*>(g);
        if (transColor == TGifComposer::NoColor) {
            canvas.StretchDraw(cell, frame);
            return;
        }
        // The whole frame stretched into the cell with the transparent colour left out.
        TBitmap32 src(frame->Width(), frame->Height());
        for (int y = 0; y < src.Height(); ++y) {
            std::memcpy(src.ScanLine(y), frame->ScanLine(y), size_t(src.Width()) * 4);
            TColor32* row = src.ScanLine(y);
            for (int x = 0; x < src.Width(); ++x) {
                TColor32 c = row[x] & 0xFFFFFF;
                // The transparent colour has red in its lowest byte while the pixels have blue
                // there, so the two are swapped to compare: 0xFF8000 becomes 0x0080FF.
                uint32_t bgr = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
                // Matching pixels get alpha 0 and let the canvas show through the blend; all
                // others become opaque.
                row[x] = bgr == transColor ? c : (c | 0xFF000000u);
            }
        }
        src.DrawMode = dmBlend;
        TBitmap32 dst;
        CanvasToBitmap32(canvas, cell, dst);
        src.DrawTo(dst, dst.BoundsRect());
        Bitmap32ToCanvas(dst, canvas, cell.Left, cell.Top);
        return;
    }
    if (auto* icon = dynamic_cast<TKIcon*>(g)) {
        DrawIconImage(canvas, cell, icon, ImageIconFlags(FStretch, FKeepAspectRatio, FCenter));
        return;
    }
    DrawGraphic(canvas, g, cell);
}

// The bitmap returned belongs to the control and is reused for the next frame, so callers must not
// free or keep it. Null means there is no GIF or the composer gave no frame.
TBitmap* TxImageEx::RenderFrame(int index, uint32_t& transColor)
{
    const TJvGIFImage* gif = Gif();
    if (!gif)
        return nullptr;
    TBitmap32* b = FComposer.Render(*gif, index, transColor, ColorToRGB(clWindow));
    if (!b)
        return nullptr;
    if (!FComposedFrame || FComposedFrame->Width() != b->Width() || FComposedFrame->Height() != b->Height()) {
        FComposedFrame = std::make_unique<TBitmap>();
        FComposedFrame->SetPixelFormat(pf32bit);
        FComposedFrame->SetSize(b->Width(), b->Height());
    }
    for (int y = 0; y < b->Height(); ++y)
        std::memcpy(FComposedFrame->ScanLine(y), b->ScanLine(y), size_t(b->Width()) * 4);
    return FComposedFrame.get();
}

int TxImageEx::FrameDelay() const
{
    const TJvGIFImage* gif = Gif();
    return gif ? GifFrameDelay(*gif, FCurrentFrame) : 0;
}

// Frames build on the ones before them, so the composer and the kept bitmap are both cleared
// before a new animation starts at the GIF's own current frame.
void TxImageEx::ResetAnimation()
{
    FComposer.Reset();
    FComposedFrame.reset();
    const TJvGIFImage* gif = Gif();
    FCurrentFrame = gif ? gif->FrameIndex() : 0;
    if (gif && FCurrentFrame >= 0 && gif->Count() > 0)
        FAnimationTimer->SetInterval(unsigned(FrameDelay()));
}

void TxImageEx::AnimationTick()
{
    const TJvGIFImage* gif = Gif();
    // While the control is hidden or its parent has no window the frame does not advance, so the
    // animation goes on later from where it stopped.
    if (!FVisible || !gif || gif->Count() < 2 || !FParent || !FParent->HandleAllocated() ||
        (ComponentState & csDestroying))
        return;
    // After the last frame it starts over: with three frames the order is 0, 1, 2, 0.
    FCurrentFrame = FCurrentFrame + 1 >= gif->Count() ? 0 : FCurrentFrame + 1;
    Repaint();
    // Set after the step, so the interval is the delay of the frame now on show.
    FAnimationTimer->SetInterval(unsigned(FrameDelay()));
}
