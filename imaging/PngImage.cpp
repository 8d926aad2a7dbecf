/*
 * Holds the storage and the writing side of a PNG image: rows are sized from the header, chunks
 * are set or dropped, and the result is packed, filtered, deflated and written out. The header
 * must be filled in before AllocateRows runs, and FGamma must be current before SetPalette passes
 * colours through it. FOriginal ties the parts together: while it holds bytes, SaveToStream copies
 * them out unchanged. The chunk setters and the writable row accessors clear it, so that the next
 * save goes through Encode.
 */
#include "imaging/PngImage.h"

#include "imaging/Bitmap32.h"
#include "imaging/ImageIO.h"
#include "imaging/PngFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace imaging_detail;

namespace {

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Appends length, type, body and checksum. The CRC covers the type and the body but not the
// length, so start is taken after the length is written. The type must have four characters; data
// may be null when size is 0, as for IEND.
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    PutBE32(out, uint32_t(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, out.data() + start, uInt(size + 4));
    PutBE32(out, uint32_t(crc));
}

} // namespace

void TPNGObject::Clear()
{
    FHeader = TPNGHeader{};
    FRowBytes = FPixelCount = FExtraRowBytes = 0;
    FRows.clear();
    FAlpha.clear();
    FExtra.clear();
    FPLTE.reset();
    FtRNS.reset();
    FpHYs.reset();
    FgAMA.reset();
    FOriginal.clear();
    // Must come after FgAMA is reset, so that the table falls back to identity and does not keep
    // the curve of the previous image.
    BuildGamma();
}

// Fills the table with identity first, then replaces it when a gAMA value exists. A stored 100000
// means gamma 1.0 and gives the exponent 1 / 2.2, so level 128 becomes 186; a stored 45455 gives
// an exponent of about 1 and leaves levels as they are. A stored 0 keeps identity, since it would
// divide by zero.
void TPNGObject::BuildGamma()
{
    for (int i = 0; i < 256; ++i)
        FGamma[size_t(i)] = uint8_t(i);
    if (FgAMA && FgAMA->Gamma != 0) {
        const double exponent = 1.0 / (FgAMA->Gamma / 100000.0 * 2.2);
        for (int i = 0; i < 256; ++i) {
            double v = std::pow(i / 255.0, exponent) * 255.0;
            FGamma[size_t(i)] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    }
}

void TPNGObject::AllocateRows()
{
    const int64_t pixels = int64_t(FHeader.Width) * FHeader.Height;
    if (FHeader.Width == 0 || FHeader.Height == 0 || FHeader.Width > 0x7FFFFFFF || FHeader.Height > 0x7FFFFFFF ||
        pixels > MaxImagePixels)
        Fail("PNG image size out of range");
    const uint8_t ct = FHeader.ColorType, depth = FHeader.BitDepth;
    FPixelCount = FHeader.Width;
    // Packed depths round up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes. From
    // 8 bits on, a row has one byte per sample, because 16-bit low bytes and alpha live in their
    // own buffers.
    if (ct == COLOR_GRAYSCALE || ct == COLOR_PALETTE)
        FRowBytes = depth < 8 ? (size_t(FHeader.Width) * depth + 7) / 8 : FHeader.Width;
    else if (ct == COLOR_GRAYSCALEALPHA)
        FRowBytes = FHeader.Width;
    else
        FRowBytes = size_t(FHeader.Width) * 3;
    FRows.assign(FRowBytes * FHeader.Height, 0);
    FAlpha.clear();
    FExtra.clear();
    FExtraRowBytes = 0;
    if (ct == COLOR_GRAYSCALEALPHA || ct == COLOR_RGBALPHA)
        FAlpha.assign(size_t(FHeader.Width) * FHeader.Height, 0);
    // The low bytes mirror the layout of FRows, so the same index addresses both halves of a
    // sample. Alpha gets no low byte here.
    if (depth == 16) {
        FExtraRowBytes = (ct == COLOR_GRAYSCALE || ct == COLOR_GRAYSCALEALPHA) ? FHeader.Width : size_t(FHeader.Width) * 3;
        FExtra.assign(FExtraRowBytes * FHeader.Height, 0);
    }
}

void TPNGObject::CreateBlank(uint8_t colorType, uint8_t bitDepth, int width, int height)
{
    // Clearing first means that a rejected kind or size leaves an empty image, not the previous
    // one.
    Clear();
    if (!ValidCombination(colorType, bitDepth) || width <= 0 || height <= 0)
        Fail("Invalid PNG image kind or size");
    FHeader.Width = uint32_t(width);
    FHeader.Height = uint32_t(height);
    FHeader.ColorType = colorType;
    FHeader.BitDepth = bitDepth;
    // The header is already set at this point, so a failed allocation would leave an image that
    // reports a size but has no rows. Clearing before the rethrow restores the empty state.
    try {
        AllocateRows();
    } catch (...) {
        Clear();
        throw;
    }
    // A palette image needs a PLTE chunk to be valid, so it starts with one black entry for each
    // possible index: 16 entries at 4 bits.
    if (colorType == COLOR_PALETTE)
        SetPalette(std::vector<TPaletteEntry>(size_t(1) << bitDepth));
}

uint8_t* TPNGObject::AlphaScanline(int y)
{
    // Cleared on access, not on an actual write: merely reading through a non-const object makes
    // the next save encode again. Use the const overload to keep the loaded bytes. The row number
    // is not range checked.
    FOriginal.clear();
    return FAlpha.empty() ? nullptr : FAlpha.data() + size_t(y) * FPixelCount;
}
const uint8_t* TPNGObject::AlphaScanline(int y) const
{
    return FAlpha.empty() ? nullptr : FAlpha.data() + size_t(y) * FPixelCount;
}
uint8_t* TPNGObject::ExtraScanline(int y)
{
    FOriginal.clear();
    return FExtra.empty() ? nullptr : FExtra.data() + size_t(y) * FExtraRowBytes;
}
const uint8_t* TPNGObject::ExtraScanline(int y) const
{
    return FExtra.empty() ? nullptr : FExtra.data() + size_t(y) * FExtraRowBytes;
}

void TPNGObject::SetPalette(const std::vector<TPaletteEntry>& entries)
{
    if (entries.empty() || entries.size() > 256)
        Fail("Invalid palette size");
    FOriginal.clear();
    FPLTE = std::make_unique<TChunkPLTE>();
    FPLTE->RawEntries = entries;
    // The raw colours are kept beside the corrected ones. The correction uses FGamma as it stands
    // now, and a later change of the table does not update these entries.
    FPLTE->Entries = entries;
    for (auto& e : FPLTE->Entries)
        e = {FGamma[e.Red], FGamma[e.Green], FGamma[e.Blue]};
}

void TPNGObject::SetTransparency(const std::vector<uint8_t>& trnsData)
{
    FOriginal.clear();
    if (trnsData.empty()) {
        FtRNS.reset();
        return;
    }
    FtRNS = std::make_unique<TChunktRNS>();
    FtRNS->Data = trnsData;
}

void TPNGObject::SetPhysicalSize(uint32_t ppuX, uint32_t ppuY, uint8_t unitType)
{
    FOriginal.clear();
    FpHYs = std::make_unique<TChunkpHYs>();
    FpHYs->PPUnitX = ppuX;
    FpHYs->PPUnitY = ppuY;
    FpHYs->UnitType = unitType;
}

void TPNGObject::RemovePhysicalSize()
{
    FOriginal.clear();
    FpHYs.reset();
}

// Looks at the colour type and the tRNS chunk, not at the alpha rows, so an RGBA image whose
// pixels are all opaque still counts as ptmPartial.
TPNGTransparencyMode TPNGObject::TransparencyMode() const
{
    switch (FHeader.ColorType) {
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return ptmPartial;
    case COLOR_GRAYSCALE:
    case COLOR_RGB: return FtRNS ? ptmBit : ptmNone;
    case COLOR_PALETTE: {
        if (!FtRNS)
            return ptmNone;
        int below = 0;
        for (uint8_t a : FtRNS->Data)
            below += a < 255;
        return below == 1 ? ptmBit : ptmPartial;
    }
    default: return ptmNone;
    }
}

uint32_t TPNGObject::TransparentColor() const
{
    if (!FtRNS)
        return 0;
    auto bgr = [](uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; };
    switch (FHeader.ColorType) {
    case COLOR_GRAYSCALE: {
        uint16_t s = FtRNS->Sample(0);
        uint8_t level;
        if (FHeader.BitDepth == 16)
            level = uint8_t(s >> 8);
        else if (FHeader.BitDepth == 8)
            level = uint8_t(s);
        else {
            // Stretches a packed level to 0..255: at 2 bits the maximum is 3, so level 2 gives 2 *
            // 255 / 3 = 170. The clamp keeps an oversized sample from exceeding 255.
            const unsigned maxLevel = (1u << FHeader.BitDepth) - 1;
            level = uint8_t((std::min<unsigned>(s, maxLevel) * 255u) / maxLevel);
        }
        level = FGamma[level];
        return bgr(level, level, level);
    }
    case COLOR_RGB:
        return bgr(FGamma[uint8_t(FtRNS->Sample(0))], FGamma[uint8_t(FtRNS->Sample(1))], FGamma[uint8_t(FtRNS->Sample(2))]);
    case COLOR_PALETTE:
        // The loop stops at the shorter of the two lists, as tRNS may cover only part of the
        // palette. Entries are already gamma-corrected, so FGamma is not applied again.
        if (FPLTE)
            for (size_t i = 0; i < FtRNS->Data.size() && i < FPLTE->Entries.size(); ++i)
                if (FtRNS->Data[i] == 0) {
                    const auto& e = FPLTE->Entries[i];
                    return bgr(e.Red, e.Green, e.Blue);
                }
        return 0;
    default: return 0;
    }
}

// Rebuilds each file row from the decoded buffers, tries all five filters on it and deflates the
// filtered rows as one stream. It reads through the const accessors, so FOriginal stays untouched.
std::vector<uint8_t> TPNGObject::Encode() const
{
    if (Empty())
        Fail("Cannot save an empty PNG image");
    const TPNGHeader& h = FHeader;
    const bool wide = h.BitDepth == 16;
    const size_t fullRow = RawRowBytes(h, h.Width);
    // Distance in bytes to the matching byte of the pixel on the left, which the filters need: 6
    // for 16-bit RGB, and 1 for packed depths, where the division gives 0.
    const size_t bpp = std::max<size_t>(1, size_t(Channels(h.ColorType)) * h.BitDepth / 8);
    std::vector<uint8_t> raw(fullRow), prior(fullRow, 0), filtered;
    filtered.reserve((fullRow + 1) * h.Height);
    std::vector<uint8_t> candidate(fullRow);
    for (uint32_t y = 0; y < h.Height; ++y) {
        const uint8_t* d = Scanline(int(y));
        const uint8_t* a = AlphaScanline(int(y));
        const uint8_t* e = ExtraScanline(int(y));
        const size_t w = h.Width;
        switch (h.ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
            if (!wide)
                std::memcpy(raw.data(), d, fullRow);
            else
                for (size_t x = 0; x < w; ++x) {
                    raw[2 * x] = d[x];
                    raw[2 * x + 1] = e[x];
                }
            break;
        case COLOR_GRAYSCALEALPHA:
            for (size_t x = 0; x < w; ++x) {
                if (!wide) {
                    raw[2 * x] = d[x];
                    raw[2 * x + 1] = a[x];
                } else {
                    raw[4 * x] = d[x];
                    raw[4 * x + 1] = e[x];
                    // Only 8 bits of alpha are kept, so the byte is repeated to fill 16 bits: 0x80
                    // becomes 0x8080, and 255 becomes the full 65535.
                    raw[4 * x + 2] = raw[4 * x + 3] = a[x];
                }
            }
            break;
        default: {
            // Rows hold blue, green, red while the file wants red first, hence the reversed
            // indices. o is the size of a sample in bytes, so high bytes go to p[0], p[o] and p[2
            // * o], with the low bytes right after them when wide.
            const size_t channels = h.ColorType == COLOR_RGB ? 3 : 4, o = wide ? 2 : 1, step = channels * o;
            for (size_t x = 0; x < w; ++x) {
                uint8_t* p = raw.data() + x * step;
                p[0] = d[3 * x + 2];
                p[o] = d[3 * x + 1];
                p[2 * o] = d[3 * x];
                if (wide) {
                    p[1] = e[3 * x + 2];
                    p[3] = e[3 * x + 1];
                    p[5] = e[3 * x];
                }
                // a is null for plain RGB. At 8 bits both assignments hit the same byte; at 16
                // bits the second one fills the low byte.
                if (a)
                    p[3 * o] = a[x], p[3 * o + (wide ? 1 : 0)] = a[x];
            }
        }
        }
        // Adaptive filtering: the filter with the smallest sum of absolute differences.
        uint8_t bestType = 0;
        uint64_t bestCost = UINT64_MAX;
        std::vector<uint8_t> best;
        for (uint8_t type = 0; type < 5; ++type) {
            uint64_t cost = 0;
            for (size_t i = 0; i < fullRow; ++i) {
                int left = i >= bpp ? raw[i - bpp] : 0, up = y ? prior[i] : 0, ul = y && i >= bpp ? prior[i - bpp] : 0;
                int pred = 0;
                switch (type) {
                case 1: pred = left; break;
                case 2: pred = up; break;
                case 3: pred = (left + up) >> 1; break;
                case 4: pred = Paeth(left, up, ul); break;
                }
                candidate[i] = uint8_t(raw[i] - pred);
                // The difference is read as a signed byte, so 250 counts as 6, because it stands
                // for a small step down. On equal costs the lower filter number wins.
                cost += uint64_t(std::abs(int(int8_t(candidate[i]))));
            }
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
                best = candidate;
            }
        }
        filtered.push_back(bestType);
        filtered.insert(filtered.end(), best.begin(), best.end());
        // Filters predict from the unfiltered row above, so raw becomes prior. The old prior
        // buffer is then fully overwritten by the next row.
        prior.swap(raw);
    }

    std::vector<uint8_t> compressed(compressBound(uLong(filtered.size())));
    uLongf compressedSize = uLongf(compressed.size());
    if (compress2(compressed.data(), &compressedSize, filtered.data(), uLong(filtered.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        Fail("Cannot compress PNG image data");

    std::vector<uint8_t> out(PngSignature, PngSignature + 8);
    std::vector<uint8_t> ihdr;
    PutBE32(ihdr, h.Width);
    PutBE32(ihdr, h.Height);
    // The last three bytes are compression, filter and interlace method. Interlace is always
    // written as 0, because the rows are stored in plain top-to-bottom order.
    ihdr.insert(ihdr.end(), {h.BitDepth, h.ColorType, 0, 0, 0});
    PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
    // The format forbids PLTE for both grey types, and requires it before tRNS and IDAT. The
    // corrected colours are written without a gAMA chunk, so a reader does not correct them a
    // second time.
    if (FPLTE && (h.ColorType == COLOR_PALETTE || h.ColorType == COLOR_RGB || h.ColorType == COLOR_RGBALPHA)) {
        std::vector<uint8_t> plte;
        for (const auto& e : FPLTE->Entries)
            plte.insert(plte.end(), {e.Red, e.Green, e.Blue});
        PutChunk(out, "PLTE", plte.data(), plte.size());
    }
    // The format does not allow tRNS beside a full alpha channel.
    if (FtRNS && h.ColorType != COLOR_GRAYSCALEALPHA && h.ColorType != COLOR_RGBALPHA)
        PutChunk(out, "tRNS", FtRNS->Data.data(), FtRNS->Data.size());
    if (FpHYs) {
        std::vector<uint8_t> phys;
        PutBE32(phys, FpHYs->PPUnitX);
        PutBE32(phys, FpHYs->PPUnitY);
        phys.push_back(FpHYs->UnitType);
        PutChunk(out, "pHYs", phys.data(), phys.size());
    }
    // Splits the stream into chunks of at most 1 MiB: 2.5 MiB gives two full chunks and one of
    // half a MiB. Readers join them again.
    for (size_t at = 0; at < compressedSize; at += size_t(1) << 20)
        PutChunk(out, "IDAT", compressed.data() + at, std::min<size_t>(size_t(1) << 20, compressedSize - at));
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

void TPNGObject::SaveToStream(TStream& stream) const
{
    if (!FOriginal.empty()) {
        stream.WriteBuffer(FOriginal.data(), int64_t(FOriginal.size()));
        return;
    }
    std::vector<uint8_t> file = Encode();
    stream.WriteBuffer(file.data(), int64_t(file.size()));
}

void TPNGObject::Assign(const TPNGObject& source)
{
    if (&source == this)
        return;
    FHeader = source.FHeader;
    FRowBytes = source.FRowBytes;
    FPixelCount = source.FPixelCount;
    FRows = source.FRows;
    FAlpha = source.FAlpha;
    FExtra = source.FExtra;
    FExtraRowBytes = source.FExtraRowBytes;
    // Chunks are copied deeply, so that both images own theirs and can change them independently.
    FPLTE = source.FPLTE ? std::make_unique<TChunkPLTE>(*source.FPLTE) : nullptr;
    FtRNS = source.FtRNS ? std::make_unique<TChunktRNS>(*source.FtRNS) : nullptr;
    FpHYs = source.FpHYs ? std::make_unique<TChunkpHYs>(*source.FpHYs) : nullptr;
    FgAMA = source.FgAMA ? std::make_unique<TChunkgAMA>(*source.FgAMA) : nullptr;
    FGamma = source.FGamma;
    // The loaded bytes travel along, so a copy of an unchanged image also saves exactly as loaded.
    FOriginal = source.FOriginal;
    Changed();
}

std::unique_ptr<TGraphic> TPNGObject::Clone() const
{
    auto copy = std::make_unique<TPNGObject>();
    copy->Assign(*this);
    return copy;
}
