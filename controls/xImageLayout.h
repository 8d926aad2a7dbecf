// The image view's portable half: where a picture goes in the control, which image of an icon
// shows and where, how long a GIF frame shows, and the composition of GIF frames on the
// logical screen.
#pragma once

#include "imaging/Bitmap32.h"
#include "imaging/GifImage.h"
#include "imaging/IconImage.h"

#include <memory>

// MulDiv as Windows rounds it (half away from zero); -1 for a zero divisor.
int MulDivRound(int number, int numerator, int denominator);

struct TImagePlacementInput {
    int Width = 0, Height = 0, Margin = 0; // the control
    int GraphicWidth = 0, GraphicHeight = 0; // the graphic's own size
    int Scale = 1;                          // its resolution scale (1 when ignored)
    bool Tile = false, Icon = false, Stretch = false, KeepAspectRatio = false, Center = false;
};

// The rectangle the picture is drawn into (icons and tiles get the inner area and place
// themselves); left, top, right, bottom.
TRect32 ImagePlacement(const TImagePlacementInput& in);

// Icon drawing flags.
constexpr int difCenter = 1, difStretch = 2, difAspectRatio = 4;

// The icon drawing flags of the view's settings.
int ImageIconFlags(bool stretch, bool keepAspectRatio, bool center);

// The image index an icon is drawn with in a rectangle of width × height on a screen of depth bits.
int ChooseIconImage(const TKIcon& icon, int width, int height, int depth, int flags);
// The rectangle an icon image of w × h is drawn into within rect.
TRect32 IconTargetRect(const TRect32& rect, int w, int h, int flags);

// A frame's delay as the animation plays it: at least 50 ms, at most 10 s; 0 (no tick) for an
// index outside the frames or a GIF of fewer than two frames.
int GifFrameDelay(const TJvGIFImage& gif, int index);

// Composes GIF frames on the logical screen, consecutive frames incrementally on one cached
// bitmap. Colours of the brush and the transparent colour are 0x00BBGGRR.
class TGifComposer {
public:
    static constexpr uint32_t NoColor = TJvGIFImage::NoColor;

    // Composes frame index (clamped to the frames); transColor receives the colour that stands for
    // transparency in the result (NoColor for none). windowColor is the fill of a GIF without
    // transparency. The bitmap stays the composer's.
    TBitmap32* Render(const TJvGIFImage& gif, int index, uint32_t& transColor, uint32_t windowColor = 0xFFFFFF);
    void Reset();
    int ComposedIndex() const { return FIndex; }
    TBitmap32* Composed() const { return FFrame.get(); }
    // Frames drawn by the last Render (for checking that consecutive frames are incremental).
    int LastDrawnFrames() const { return FDrawn; }

private:
    std::unique_ptr<TBitmap32> FFrame;
    int FIndex = -1;
    uint32_t FTransColor = NoColor;
    uint32_t FBrush = 0xFFFFFF;
    int FDrawn = 0;
};
