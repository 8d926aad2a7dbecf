// PNG image object: decodes every colour type and bit depth (interlaced too) into rows a converter can
// read directly, and encodes images made blank in memory.
//
// Decoded rows (Scanline), per colour type:
//   0 grey:       bit depth 1, 2, 4: packed levels as in the file, leftmost pixel in the high bits;
//                 8: one byte per pixel; 16: the high byte per pixel (low bytes in ExtraScanline)
//   2 RGB:        three bytes per pixel in blue, green, red order (high bytes for 16 bits)
//   3 palette:    indices, packed as in the file for 1, 2, 4 bits, a byte each for 8
//   4 grey+alpha: one grey byte per pixel (high byte for 16 bits)
//   6 RGB+alpha:  blue, green, red per pixel (high bytes for 16 bits)
// AlphaScanline: one alpha byte per pixel for types 4 and 6 (high byte for 16 bits), else nullptr.
// ExtraScanline: 16-bit images only: the low byte of every sample of the decoded row, same layout.
// RGB samples and palette colours are gamma-corrected when the file has a gAMA chunk; grey levels and
// alpha are as stored.
#pragma once

#include "imaging/Graphic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };

constexpr uint8_t COLOR_GRAYSCALE = 0;
constexpr uint8_t COLOR_RGB = 2;
constexpr uint8_t COLOR_PALETTE = 3;
constexpr uint8_t COLOR_GRAYSCALEALPHA = 4;
constexpr uint8_t COLOR_RGBALPHA = 6;

struct TPNGHeader {
    uint32_t Width = 0, Height = 0;
    uint8_t BitDepth = 0, ColorType = 0, CompressionMethod = 0, FilterMethod = 0, InterlaceMethod = 0;
};

struct TPaletteEntry {
    uint8_t Red = 0, Green = 0, Blue = 0;
};

class TChunkPLTE {
public:
    int Count() const { return int(Entries.size()); }
    TPaletteEntry Item(int index) const { return Entries.at(size_t(index)); } // gamma-corrected
    std::vector<TPaletteEntry> Entries;    // gamma-corrected colours
    std::vector<TPaletteEntry> RawEntries; // as stored in the file
};

class TChunktRNS {
public:
    // The chunk's bytes in file order: grey: one 16-bit big-endian sample; RGB: three;
    // palette: one alpha byte per entry (possibly fewer entries than the palette).
    std::vector<uint8_t> Data;
    // Alpha of a palette entry: 255 for entries past the chunk's end.
    uint8_t PaletteAlpha(int index) const { return index >= 0 && size_t(index) < Data.size() ? Data[size_t(index)] : 255; }
    // The big-endian 16-bit sample number i (grey: 0; RGB: 0 red, 1 green, 2 blue); 0 when missing.
    uint16_t Sample(int i) const
    {
        size_t at = size_t(i) * 2;
        return at + 1 < Data.size() ? uint16_t(Data[at] << 8 | Data[at + 1]) : 0;
    }
};

class TChunkpHYs {
public:
    uint32_t PPUnitX = 0, PPUnitY = 0;
    uint8_t UnitType = 0; // 1: pixels per metre; 0: aspect ratio only
};

class TChunkgAMA {
public:
    uint32_t Gamma = 0; // the file's value: gamma × 100000
};

class TPNGObject : public TGraphic {
public:
    TPNGObject() { BuildGamma(); }
    // A blank image (all samples 0) of the given kind: colour type 0, 2, 3, 4 or 6 with a bit depth the
    // format allows for it. EInvalidGraphic for other combinations or sizes past the cap.
    TPNGObject(uint8_t colorType, uint8_t bitDepth, int width, int height) { CreateBlank(colorType, bitDepth, width, height); }
    void CreateBlank(uint8_t colorType, uint8_t bitDepth, int width, int height);

    int Width() const override { return int(FHeader.Width); }
    int Height() const override { return int(FHeader.Height); }
    bool Empty() const override { return FHeader.Width == 0 || FHeader.Height == 0; }
    const TPNGHeader& Header() const { return FHeader; }

    void LoadFromStream(TStream& stream) override; // EInvalidGraphic on bad data
    // A loaded image that was not changed is saved as loaded; a blank one is encoded from its rows.
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(const TPNGObject& source);
    void Clear(); // back to empty

    // Row access, 0 = top row. Writing into the rows of a loaded image makes it encode from its rows.
    uint8_t* Scanline(int y) { FOriginal.clear(); return FRows.data() + size_t(y) * FRowBytes; }
    const uint8_t* Scanline(int y) const { return FRows.data() + size_t(y) * FRowBytes; }
    uint8_t* AlphaScanline(int y);
    const uint8_t* AlphaScanline(int y) const;
    uint8_t* ExtraScanline(int y);
    const uint8_t* ExtraScanline(int y) const;
    size_t RowBytes() const { return FRowBytes; }

    // Chunks (nullptr when the image has none).
    const TChunkPLTE* PLTE() const { return FPLTE.get(); }
    const TChunktRNS* tRNS() const { return FtRNS.get(); }
    const TChunkpHYs* pHYs() const { return FpHYs.get(); }
    const TChunkgAMA* gAMA() const { return FgAMA.get(); }
    // For blank images: set or drop chunks before saving.
    void SetPalette(const std::vector<TPaletteEntry>& entries);
    void SetTransparency(const std::vector<uint8_t>& trnsData); // empty: no tRNS
    void SetPhysicalSize(uint32_t ppuX, uint32_t ppuY, uint8_t unitType);
    void RemovePhysicalSize();

    TPNGTransparencyMode TransparencyMode() const;
    // The colour shown for the tRNS value, as 0x00BBGGRR (red in the low byte); 0 when there is none.
    // Grey: the tRNS level scaled to 8 bits, gamma-corrected; RGB: the low byte of each sample,
    // gamma-corrected; palette: the first entry with alpha 0, else black.
    uint32_t TransparentColor() const;
    // The gamma table applied to RGB samples and palette colours (identity without gAMA).
    const std::array<uint8_t, 256>& GammaTable() const { return FGamma; }

private:
    void Decode(const std::vector<uint8_t>& file);
    std::vector<uint8_t> ReadChunks(const std::vector<uint8_t>& file);
    void StoreRows(const std::vector<uint8_t>& raw);
    void AllocateRows();
    void BuildGamma();
    std::vector<uint8_t> Encode() const;

    TPNGHeader FHeader;
    size_t FRowBytes = 0;   // decoded row length
    size_t FPixelCount = 0; // width per row, for alpha/extra rows
    std::vector<uint8_t> FRows, FAlpha, FExtra;
    size_t FExtraRowBytes = 0;
    std::unique_ptr<TChunkPLTE> FPLTE;
    std::unique_ptr<TChunktRNS> FtRNS;
    std::unique_ptr<TChunkpHYs> FpHYs;
    std::unique_ptr<TChunkgAMA> FgAMA;
    std::array<uint8_t, 256> FGamma{};
    std::vector<uint8_t> FOriginal; // the file as loaded, while the rows are untouched
};
