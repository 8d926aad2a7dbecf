// GIF image object: every frame of a GIF87a/GIF89a file decoded (LZW, global and local colour tables,
// transparency, disposal methods, delays, interlace, the loop count), ready to be composed or animated.
#pragma once

#include "imaging/Bitmap32.h"
#include "imaging/Graphic.h"

#include <cstdint>
#include <memory>
#include <vector>

// Disposal methods as the graphic control extension numbers them.
enum TGIFDisposal : uint8_t { dmUndefined = 0, dmLeave = 1, dmRestoreBackground = 2, dmRestorePrevious = 3 };

class TJvGIFFrame {
public:
    // Colours in the 0x00BBGGRR form (red in the low byte); NoColor when unset.
    static constexpr uint32_t NoColor = 0x1FFFFFFF;

    int Left = 0, Top = 0, Width = 0, Height = 0; // on the logical screen
    bool Interlaced = false;
    uint8_t Disposal = 0;         // 0..7 as stored; 0-3 are defined
    int Delay = 0;                // milliseconds (the file's hundredths × 10)
    int TransparentIndex = -1;    // -1: none
    std::vector<TColor32> Colors; // the frame's colour table (local, else global), opaque
    bool HasLocalColors = false;
    std::vector<uint8_t> Indices; // Width × Height colour indices, rows top to bottom, de-interlaced

    // The colour of the transparent index (black when it is past the table), NoColor without one.
    uint32_t TransparentColor() const;
    // The colour of a pixel as an opaque TColor32 (black for an index past the table).
    TColor32 IndexColor(uint8_t index) const { return index < Colors.size() ? Colors[index] : 0xFF000000u; }
    // The frame at its own size: opaque colours; transparent pixels keep their colour with alpha 0.
    void ToBitmap32(TBitmap32& bitmap) const;
    // Draws the frame at (Left + dx, Top + dy) on dst, leaving its transparent pixels out when
    // transparent is true (clipped to dst).
    void DrawTo(TBitmap32& dst, bool transparent, int dx = 0, int dy = 0) const;
};

class TJvGIFImage : public TGraphic {
public:
    static constexpr uint32_t NoColor = TJvGIFFrame::NoColor;

    TJvGIFImage() = default;
    int Width() const override { return FScreenWidth; }   // logical screen
    int Height() const override { return FScreenHeight; }
    bool Empty() const override { return FScreenWidth <= 0 || FScreenHeight <= 0; }
    int ScreenWidth() const { return FScreenWidth; }
    int ScreenHeight() const { return FScreenHeight; }

    void LoadFromStream(TStream& stream) override; // EInvalidGraphic on bad data
    void SaveToStream(TStream& stream) const override; // the file as loaded
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(const TJvGIFImage& source);
    void Clear();

    int Count() const { return int(FFrames.size()); }
    const TJvGIFFrame& Frames(int index) const { return FFrames.at(size_t(index)); }
    int FrameIndex() const { return FFrameIndex; } // the current frame, -1 without frames
    void SetFrameIndex(int index);                 // clamped to the frames

    const std::vector<TColor32>& GlobalColors() const { return FGlobalColors; } // empty: no global table
    int BackgroundIndex() const { return FBackgroundIndex; }
    uint32_t BackgroundColor() const; // 0x00BBGGRR from the global table, NoColor when unset
    bool Transparent() const;         // some frame has a transparent colour
    int LoopCount() const { return FLoopCount; } // -1 without a loop extension, 0 forever

    // The transparent colour of the current frame, NoColor when it has none or there is no frame.
    uint32_t TransparentColor() const;

private:
    void Decode(const std::vector<uint8_t>& file);

    int FScreenWidth = 0, FScreenHeight = 0;
    int FBackgroundIndex = 0;
    int FLoopCount = -1;
    int FFrameIndex = -1;
    std::vector<TColor32> FGlobalColors;
    std::vector<TJvGIFFrame> FFrames;
    std::vector<uint8_t> FOriginal;
};
