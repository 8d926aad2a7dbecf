/*
 * Turns a decoded PNG into ARGB pixels, with one converter each for grey, RGB and palette images.
 * PNGToBitmap32 sizes the bitmap first, because the converters write through ScanLine and rely on
 * equal dimensions, then chooses by colour type. Transparency follows the image's mode: none gives
 * opaque pixels, partial takes alpha from a separate row, and bit makes the pixels that equal one
 * key colour transparent. Palette images instead build their alpha into a lookup table, and packed
 * grey rows go through such a table too.
 */
#include "imaging/GR32_LoadPNG.h"

#include <algorithm>
#include <array>

namespace {

using TColorTable = std::array<TColor32, 256>;

// The pixel's value in a packed row of 1, 2 or 4 bits, leftmost pixel in the high bits.
inline unsigned PackedLevel(const uint8_t* row, uint32_t x, unsigned depth)
{
    // For depth 2 and x = 5, bit is 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked with
    // 3.
    const uint32_t bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void FillGreyTable(TColorTable& table, unsigned depth)
{
    // Fills just the first 2^depth entries and leaves the others unset. That suffices because
    // PackedLevel masks its result to the same range.
    switch (depth) {
    case 1:
        table[0] = 0xFF000000;
        table[1] = 0xFFFFFFFF;
        break;
    case 2:
        table[0] = 0xFF000000;
        table[1] = 0xFF555555;
        table[2] = 0xFFABABAB;
        table[3] = 0xFFFFFFFF;
        break;
    case 4:
        // Multiplying by 0x111111 repeats the 4-bit level in all six hex digits: level 5 becomes
        // 0xFF555555, level 15 white.
        for (unsigned i = 0; i < 16; ++i)
            table[i] = 0xFF000000 + i * 0x111111;
        break;
    }
}

void ConvertGrey(const TPNGObject& png, TBitmap32& bitmap)
{
    const uint32_t w = uint32_t(png.Width()), h = uint32_t(png.Height());
    const unsigned depth = png.Header().BitDepth;
    const TChunktRNS* trns = png.tRNS();
    TPNGTransparencyMode mode = png.TransparencyMode();
    // Bit mode without a tRNS chunk has no key to compare with, so the image is treated as opaque;
    // the lines below may then use trns whenever the mode is ptmBit.
    if (mode == ptmBit && !trns)
        mode = ptmNone;
    // The transparent grey is the tRNS sample itself, compared with the stored (not gamma-corrected)
    // level; a sample past the depth's range matches no pixel.
    const uint32_t key = mode == ptmBit ? trns->Sample(0) : 0;

    if (depth < 8) {
        if (mode == ptmPartial)
            return;
        TColorTable table;
        FillGreyTable(table, depth);
        // The range test keeps a large sample from indexing past the levels in use, such as 9 at
        // depth 2. Clearing the alpha here makes the key transparent without a test per pixel.
        if (mode == ptmBit && key < (1u << depth))
            table[key] &= 0x00FFFFFF;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = png.Scanline(int(y));
            TColor32* out = bitmap.ScanLine(int(y));
            for (uint32_t x = 0; x < w; ++x)
                out[x] = table[PackedLevel(row, x, depth)];
        }
        return;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = png.Scanline(int(y));
        const uint8_t* alpha = png.AlphaScanline(int(y));
        const uint8_t* extra = png.ExtraScanline(int(y));
        TColor32* out = bitmap.ScanLine(int(y));
        for (uint32_t x = 0; x < w; ++x) {
            // Copies the grey byte into red, green and blue: 0x80 becomes 0x808080, with the alpha
            // byte still 0.
            const uint32_t g = row[x] * 0x010101u;
            switch (mode) {
            case ptmNone: out[x] = 0xFF000000 + g; break;
            case ptmPartial: out[x] = g + (alpha ? uint32_t(alpha[x]) << 24 : 0xFF000000u); break;
            case ptmBit: {
                // At 16 bits row holds the high byte and extra the low one. Comparing both keeps a
                // grey that shares only the high byte with the key opaque.
                const uint32_t sample = depth == 16 ? (uint32_t(row[x]) << 8 | extra[x]) : row[x];
                out[x] = sample == key ? g : 0xFF000000 + g;
                break;
            }
            }
        }
    }
}

void ConvertRGB(const TPNGObject& png, TBitmap32& bitmap)
{
    const uint32_t w = uint32_t(png.Width()), h = uint32_t(png.Height());
    const bool wide = png.Header().BitDepth == 16;
    const TChunktRNS* trns = png.tRNS();
    TPNGTransparencyMode mode = png.TransparencyMode();
    if (mode == ptmBit && !trns)
        mode = ptmNone;
    TColor32 key8 = 0;
    uint16_t keyR = 0, keyG = 0, keyB = 0;
    if (mode == ptmBit) {
        const uint32_t bgr = png.TransparentColor(); // 0x00BBGGRR
        // Swaps red and blue and sets full alpha, so the key compares directly with c: 0x00332211
        // becomes 0xFF112233.
        key8 = 0xFF000000 | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
        // The rows hold gamma-corrected high bytes: the key's high bytes go through the same table, so
        // a file with a gAMA chunk still finds its transparent colour.
        const auto& gamma = png.GammaTable();
        // Only the high byte is looked up; the low byte stays as stored. If the table maps 0x12 to
        // 0x20, the sample 0x1234 becomes 0x2034.
        auto corrected = [&](uint16_t v) { return uint16_t(gamma[v >> 8] << 8 | (v & 0xFF)); };
        keyR = corrected(trns->Sample(0));
        keyG = corrected(trns->Sample(1));
        keyB = corrected(trns->Sample(2));
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = png.Scanline(int(y));
        const uint8_t* alpha = png.AlphaScanline(int(y));
        const uint8_t* extra = png.ExtraScanline(int(y));
        TColor32* out = bitmap.ScanLine(int(y));
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * size_t(x);
            // Rows are stored blue, green, red, hence p[2] goes into the red position.
            const TColor32 c = 0xFF000000 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            switch (mode) {
            case ptmNone: out[x] = c; break;
            // Without an alpha row the pixel stays opaque.
            case ptmPartial: out[x] = (c & 0x00FFFFFF) | (alpha ? uint32_t(alpha[x]) << 24 : 0xFF000000u); break;
            case ptmBit:
                if (!wide) {
                    out[x] = c == key8 ? (c & 0x00FFFFFF) : c;
                } else {
                    const uint8_t* e = extra + 3 * size_t(x);
                    // All 16 bits of each channel must match; colours that look alike after the
                    // cut to 8 bits stay opaque.
                    const bool match = (p[2] << 8 | e[2]) == keyR && (p[1] << 8 | e[1]) == keyG && (p[0] << 8 | e[0]) == keyB;
                    out[x] = match ? (c & 0x00FFFFFF) : c;
                }
                break;
            }
        }
    }
}

void ConvertPalette(const TPNGObject& png, TBitmap32& bitmap)
{
    const TChunkPLTE* plte = png.PLTE();
    // Without a palette the pixels keep the transparent black that SetSize gave them.
    if (!plte)
        return;
    const uint32_t w = uint32_t(png.Width()), h = uint32_t(png.Height());
    const unsigned depth = png.Header().BitDepth;
    const TChunktRNS* trns = png.tRNS();
    // Forcing ptmNone when the chunk is absent keeps trns from being dereferenced in the loop
    // below.
    const TPNGTransparencyMode mode = trns ? png.TransparencyMode() : ptmNone;
    // Every entry takes its own alpha from the tRNS chunk, whether one entry or many are transparent.
    TColorTable table;
    const int count = std::min(plte->Count(), 256);
    for (int i = 0; i < count; ++i) {
        const TPaletteEntry& e = plte->Entries[size_t(i)];
        const uint32_t a = mode == ptmNone ? 255u : trns->PaletteAlpha(i);
        table[size_t(i)] = a << 24 | uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue;
    }
    // A pixel may name an index past the palette's end. With 3 entries, index 7 comes out opaque
    // black instead of an unset value.
    for (int i = count; i < 256; ++i)
        table[size_t(i)] = 0xFF000000;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = png.Scanline(int(y));
        TColor32* out = bitmap.ScanLine(int(y));
        if (depth == 8)
            for (uint32_t x = 0; x < w; ++x)
                out[x] = table[row[x]];
        else
            for (uint32_t x = 0; x < w; ++x)
                out[x] = table[PackedLevel(row, x, depth)];
    }
}

} // namespace

void PNGToBitmap32(const TPNGObject* png, TBitmap32* bitmap)
{
    if (!png || !bitmap || png->Empty())
        return;
    bitmap->BeginUpdate();
    try {
        bitmap->SetSize(png->Width(), png->Height());
        switch (png->Header().ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_GRAYSCALEALPHA: ConvertGrey(*png, *bitmap); break;
        case COLOR_RGB:
        case COLOR_RGBALPHA: ConvertRGB(*png, *bitmap); break;
        case COLOR_PALETTE: ConvertPalette(*png, *bitmap); break;
        }
    } catch (...) {
        // The suspension must be undone on failure too, or the bitmap's count would stay raised
        // and its later changes go unannounced.
        bitmap->EndUpdate();
        throw;
    }
    bitmap->EndUpdate();
}
