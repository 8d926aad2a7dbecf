#include "imaging/PngImage.h"

#include "imaging/Bitmap32.h"
#include "imaging/ImageIO.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace imaging_detail;

namespace {

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

int Channels(uint8_t colorType)
{
    switch (colorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: return 1;
    case COLOR_GRAYSCALEALPHA: return 2;
    case COLOR_RGB: return 3;
    case COLOR_RGBALPHA: return 4;
    default: return 0;
    }
}

bool ValidCombination(uint8_t colorType, uint8_t depth)
{
    switch (colorType) {
    case COLOR_GRAYSCALE: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case COLOR_PALETTE: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case COLOR_RGB:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return depth == 8 || depth == 16;
    default: return false;
    }
}

// Bytes of a row as the file stores it (without the filter byte).
size_t RawRowBytes(const TPNGHeader& h, uint32_t width)
{
    return (size_t(width) * size_t(Channels(h.ColorType)) * h.BitDepth + 7) / 8;
}

uint8_t Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes the filter of one row in place; prior is the previous unfiltered row (or nullptr for the first).
void Unfilter(uint8_t type, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp)
{
    switch (type) {
    case 0: break;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        if (prior)
            for (size_t i = 0; i < n; ++i)
                row[i] = uint8_t(row[i] + prior[i]);
        break;
    case 3:
        for (size_t i = 0; i < n; ++i) {
            int left = i >= bpp ? row[i - bpp] : 0, up = prior ? prior[i] : 0;
            row[i] = uint8_t(row[i] + ((left + up) >> 1));
        }
        break;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            int left = i >= bpp ? row[i - bpp] : 0, up = prior ? prior[i] : 0;
            int ul = prior && i >= bpp ? prior[i - bpp] : 0;
            row[i] = uint8_t(row[i] + Paeth(left, up, ul));
        }
        break;
    default: Fail("Invalid PNG filter type");
    }
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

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

struct Adam7Pass {
    int x0, y0, dx, dy;
};
const Adam7Pass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t PassSize(uint32_t full, int start, int step) { return full > uint32_t(start) ? (full - start + step - 1) / step : 0; }

// Inflates in into exactly want bytes; fails when the data gives fewer. The output grows with what
// the data really yields, so a header that promises a huge image costs nothing until the data is there.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& in, size_t want)
{
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        Fail("Cannot start decompression");
    size_t inDone = 0, outDone = 0;
    int rc = Z_OK;
    while (outDone < want) {
        if (out.size() == outDone)
            out.resize(std::min(want, std::max<size_t>(outDone * 2, 65536)));
        const uInt inChunk = uInt(std::min<size_t>(in.size() - inDone, 1u << 30));
        const uInt outChunk = uInt(std::min<size_t>(out.size() - outDone, 1u << 30));
        z.next_in = const_cast<Bytef*>(in.data() + inDone);
        z.avail_in = inChunk;
        z.next_out = out.data() + outDone;
        z.avail_out = outChunk;
        rc = inflate(&z, Z_NO_FLUSH);
        inDone += inChunk - z.avail_in;
        outDone += outChunk - z.avail_out;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (outChunk == z.avail_out && inChunk == z.avail_in)
            break; // no progress: the data ran out
    }
    inflateEnd(&z);
    if (outDone < want) {
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            Fail("Corrupt PNG image data");
        Fail("PNG image data ends too early");
    }
    return out;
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
    BuildGamma();
}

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
    if (depth == 16) {
        FExtraRowBytes = (ct == COLOR_GRAYSCALE || ct == COLOR_GRAYSCALEALPHA) ? FHeader.Width : size_t(FHeader.Width) * 3;
        FExtra.assign(FExtraRowBytes * FHeader.Height, 0);
    }
}

void TPNGObject::CreateBlank(uint8_t colorType, uint8_t bitDepth, int width, int height)
{
    Clear();
    if (!ValidCombination(colorType, bitDepth) || width <= 0 || height <= 0)
        Fail("Invalid PNG image kind or size");
    FHeader.Width = uint32_t(width);
    FHeader.Height = uint32_t(height);
    FHeader.ColorType = colorType;
    FHeader.BitDepth = bitDepth;
    try {
        AllocateRows();
    } catch (...) {
        Clear();
        throw;
    }
    if (colorType == COLOR_PALETTE)
        SetPalette(std::vector<TPaletteEntry>(size_t(1) << bitDepth));
}

uint8_t* TPNGObject::AlphaScanline(int y)
{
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
            const unsigned maxLevel = (1u << FHeader.BitDepth) - 1;
            level = uint8_t((std::min<unsigned>(s, maxLevel) * 255u) / maxLevel);
        }
        level = FGamma[level];
        return bgr(level, level, level);
    }
    case COLOR_RGB:
        return bgr(FGamma[uint8_t(FtRNS->Sample(0))], FGamma[uint8_t(FtRNS->Sample(1))], FGamma[uint8_t(FtRNS->Sample(2))]);
    case COLOR_PALETTE:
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

void TPNGObject::LoadFromStream(TStream& stream)
{
    std::vector<uint8_t> file = ReadRest(stream, MaxImageFileBytes);
    try {
        Decode(file);
    } catch (EInvalidGraphic&) {
        Clear();
        throw;
    } catch (std::bad_alloc&) {
        Clear();
        throw EInvalidGraphic("PNG image too large");
    }
    FOriginal = std::move(file);
    Changed();
}

void TPNGObject::Decode(const std::vector<uint8_t>& file)
{
    Clear();
    TReader r(file.data(), file.size());
    if (file.size() < 8 || std::memcmp(r.Bytes(8), PngSignature, 8) != 0)
        Fail("Not a PNG image");
    bool haveHeader = false, haveEnd = false;
    std::vector<uint8_t> idat;
    bool idatDone = false, inIdat = false;
    while (!r.AtEnd() && !haveEnd) {
        const uint32_t length = r.U32BE();
        if (length > 0x7FFFFFFF)
            Fail("Invalid PNG chunk length");
        r.Need(size_t(length) + 8);
        const uint8_t* typeAt = r.Bytes(4);
        const char type[5] = {char(typeAt[0]), char(typeAt[1]), char(typeAt[2]), char(typeAt[3]), 0};
        const uint8_t* data = r.Bytes(length);
        const uint32_t crc = r.U32BE();
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        if (uint32_t(crc32(0L, typeAt, uInt(length + 4))) != crc)
            Fail("PNG chunk checksum mismatch");
#else
        (void)crc;
#endif
        const std::string name(type);
        if (!haveHeader && name != "IHDR")
            Fail("PNG image has no header");
        if (inIdat && name != "IDAT")
            idatDone = true;
        inIdat = false;
        if (name == "IHDR") {
            if (haveHeader || length != 13)
                Fail("Invalid PNG header");
            TReader h(data, length);
            FHeader.Width = h.U32BE();
            FHeader.Height = h.U32BE();
            FHeader.BitDepth = h.U8();
            FHeader.ColorType = h.U8();
            FHeader.CompressionMethod = h.U8();
            FHeader.FilterMethod = h.U8();
            FHeader.InterlaceMethod = h.U8();
            if (!ValidCombination(FHeader.ColorType, FHeader.BitDepth) || FHeader.CompressionMethod != 0 ||
                FHeader.FilterMethod != 0 || FHeader.InterlaceMethod > 1)
                Fail("Unsupported PNG image kind");
            if (FHeader.Width == 0 || FHeader.Height == 0 || FHeader.Width > 0x7FFFFFFF ||
                FHeader.Height > 0x7FFFFFFF || int64_t(FHeader.Width) * FHeader.Height > MaxImagePixels)
                Fail("PNG image size out of range");
            haveHeader = true;
        } else if (name == "PLTE") {
            if (length == 0 || length % 3 != 0 || length > 768 || FPLTE || !idat.empty())
                Fail("Invalid PNG palette");
            if (FHeader.ColorType == COLOR_PALETTE || FHeader.ColorType == COLOR_RGB || FHeader.ColorType == COLOR_RGBALPHA) {
                FPLTE = std::make_unique<TChunkPLTE>();
                for (uint32_t i = 0; i < length; i += 3)
                    FPLTE->RawEntries.push_back({data[i], data[i + 1], data[i + 2]});
            }
        } else if (name == "tRNS") {
            // A tRNS chunk of the wrong size for its image is ignored, as viewers do.
            const uint8_t ct = FHeader.ColorType;
            bool ok = (ct == COLOR_GRAYSCALE && length == 2) || (ct == COLOR_RGB && length == 6) ||
                      (ct == COLOR_PALETTE && FPLTE && length >= 1);
            if (ok && !FtRNS) {
                FtRNS = std::make_unique<TChunktRNS>();
                size_t n = ct == COLOR_PALETTE ? std::min<size_t>(length, FPLTE->RawEntries.size()) : length;
                FtRNS->Data.assign(data, data + n);
            }
        } else if (name == "gAMA") {
            if (length == 4 && !FgAMA) {
                uint32_t g = TReader(data, 4).U32BE();
                if (g != 0 && g <= 0x7FFFFFFF) {
                    FgAMA = std::make_unique<TChunkgAMA>();
                    FgAMA->Gamma = g;
                }
            }
        } else if (name == "pHYs") {
            if (length == 9 && !FpHYs) {
                TReader p(data, 9);
                FpHYs = std::make_unique<TChunkpHYs>();
                FpHYs->PPUnitX = p.U32BE();
                FpHYs->PPUnitY = p.U32BE();
                FpHYs->UnitType = p.U8();
            }
        } else if (name == "IDAT") {
            if (idatDone)
                Fail("PNG image data is not contiguous");
            idat.insert(idat.end(), data, data + length);
            inIdat = true;
        } else if (name == "IEND") {
            haveEnd = true;
        } else if (!(type[0] & 0x20)) {
            Fail("Unknown critical PNG chunk");
        }
    }
    if (!haveHeader)
        Fail("PNG image has no header");
    if (FHeader.ColorType == COLOR_PALETTE && !FPLTE)
        Fail("PNG palette image without palette");
    if (idat.empty())
        Fail("PNG image has no image data");

    // Raw size of the filtered data, pass by pass for interlaced images.
    const TPNGHeader h = FHeader;
    const size_t bitsPerPixel = size_t(Channels(h.ColorType)) * h.BitDepth;
    const size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
    const size_t fullRow = RawRowBytes(h, h.Width);
    uint64_t want = 0;
    if (h.InterlaceMethod == 0)
        want = uint64_t(h.Height) * (fullRow + 1);
    else
        for (const auto& p : Adam7) {
            uint32_t pw = PassSize(h.Width, p.x0, p.dx), ph = PassSize(h.Height, p.y0, p.dy);
            if (pw && ph)
                want += uint64_t(ph) * (RawRowBytes(h, pw) + 1);
        }
    std::vector<uint8_t> filtered = Inflate(idat, size_t(want));
    idat.clear();
    idat.shrink_to_fit();

    // Unfiltered rows in file layout, de-interlaced.
    std::vector<uint8_t> raw;
    if (h.InterlaceMethod == 0) {
        raw.resize(fullRow * h.Height);
        for (uint32_t y = 0; y < h.Height; ++y) {
            uint8_t* src = filtered.data() + size_t(y) * (fullRow + 1);
            Unfilter(src[0], src + 1, y ? raw.data() + size_t(y - 1) * fullRow : nullptr, fullRow, bpp);
            std::memcpy(raw.data() + size_t(y) * fullRow, src + 1, fullRow);
        }
    } else {
        raw.assign(fullRow * h.Height, 0);
        size_t at = 0;
        for (const auto& p : Adam7) {
            uint32_t pw = PassSize(h.Width, p.x0, p.dx), ph = PassSize(h.Height, p.y0, p.dy);
            if (!pw || !ph)
                continue;
            const size_t passRow = RawRowBytes(h, pw);
            for (uint32_t py = 0; py < ph; ++py) {
                uint8_t* src = filtered.data() + at + size_t(py) * (passRow + 1);
                // passes are unfiltered in place: the previous row's data starts passRow bytes before this row's filter byte
                Unfilter(src[0], src + 1, py ? src - passRow : nullptr, passRow, bpp);
                uint8_t* dstRow = raw.data() + size_t(p.y0 + size_t(py) * p.dy) * fullRow;
                for (uint32_t px = 0; px < pw; ++px) {
                    const size_t x = p.x0 + size_t(px) * p.dx;
                    if (bitsPerPixel >= 8)
                        std::memcpy(dstRow + x * bpp, src + 1 + size_t(px) * bpp, bpp);
                    else {
                        const size_t sb = size_t(px) * bitsPerPixel, db = x * bitsPerPixel;
                        const unsigned mask = (1u << bitsPerPixel) - 1;
                        unsigned v = (src[1 + sb / 8] >> (8 - bitsPerPixel - sb % 8)) & mask;
                        dstRow[db / 8] = uint8_t(dstRow[db / 8] | v << (8 - bitsPerPixel - db % 8));
                    }
                }
            }
            at += size_t(ph) * (passRow + 1);
        }
    }
    filtered.clear();
    filtered.shrink_to_fit();

    BuildGamma();
    if (FPLTE) {
        FPLTE->Entries = FPLTE->RawEntries;
        for (auto& e : FPLTE->Entries)
            e = {FGamma[e.Red], FGamma[e.Green], FGamma[e.Blue]};
    }
    AllocateRows();

    // Raw file rows -> decoded rows.
    const bool wide = h.BitDepth == 16;
    for (uint32_t y = 0; y < h.Height; ++y) {
        const uint8_t* s = raw.data() + size_t(y) * fullRow;
        uint8_t* d = FRows.data() + size_t(y) * FRowBytes;
        uint8_t* a = FAlpha.empty() ? nullptr : FAlpha.data() + size_t(y) * FPixelCount;
        uint8_t* e = FExtra.empty() ? nullptr : FExtra.data() + size_t(y) * FExtraRowBytes;
        const size_t w = h.Width;
        switch (h.ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
            if (!wide)
                std::memcpy(d, s, FRowBytes);
            else
                for (size_t x = 0; x < w; ++x) {
                    d[x] = s[2 * x];
                    e[x] = s[2 * x + 1];
                }
            break;
        case COLOR_GRAYSCALEALPHA:
            for (size_t x = 0; x < w; ++x) {
                if (!wide) {
                    d[x] = s[2 * x];
                    a[x] = s[2 * x + 1];
                } else {
                    d[x] = s[4 * x];
                    e[x] = s[4 * x + 1];
                    a[x] = s[4 * x + 2];
                }
            }
            break;
        case COLOR_RGB:
        case COLOR_RGBALPHA: {
            const size_t channels = h.ColorType == COLOR_RGB ? 3 : 4, step = channels * (wide ? 2 : 1);
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * step;
                const size_t o = wide ? 2 : 1;
                d[3 * x + 2] = FGamma[p[0]];
                d[3 * x + 1] = FGamma[p[o]];
                d[3 * x + 0] = FGamma[p[2 * o]];
                if (wide) {
                    e[3 * x + 2] = p[1];
                    e[3 * x + 1] = p[3];
                    e[3 * x + 0] = p[5];
                }
                if (a)
                    a[x] = p[3 * o];
            }
            break;
        }
        }
    }
}

std::vector<uint8_t> TPNGObject::Encode() const
{
    if (Empty())
        Fail("Cannot save an empty PNG image");
    const TPNGHeader& h = FHeader;
    const bool wide = h.BitDepth == 16;
    const size_t fullRow = RawRowBytes(h, h.Width);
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
                    raw[4 * x + 2] = raw[4 * x + 3] = a[x];
                }
            }
            break;
        default: {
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
    ihdr.insert(ihdr.end(), {h.BitDepth, h.ColorType, 0, 0, 0});
    PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
    if (FPLTE && (h.ColorType == COLOR_PALETTE || h.ColorType == COLOR_RGB || h.ColorType == COLOR_RGBALPHA)) {
        std::vector<uint8_t> plte;
        for (const auto& e : FPLTE->Entries)
            plte.insert(plte.end(), {e.Red, e.Green, e.Blue});
        PutChunk(out, "PLTE", plte.data(), plte.size());
    }
    if (FtRNS && h.ColorType != COLOR_GRAYSCALEALPHA && h.ColorType != COLOR_RGBALPHA)
        PutChunk(out, "tRNS", FtRNS->Data.data(), FtRNS->Data.size());
    if (FpHYs) {
        std::vector<uint8_t> phys;
        PutBE32(phys, FpHYs->PPUnitX);
        PutBE32(phys, FpHYs->PPUnitY);
        phys.push_back(FpHYs->UnitType);
        PutChunk(out, "pHYs", phys.data(), phys.size());
    }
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
    FPLTE = source.FPLTE ? std::make_unique<TChunkPLTE>(*source.FPLTE) : nullptr;
    FtRNS = source.FtRNS ? std::make_unique<TChunktRNS>(*source.FtRNS) : nullptr;
    FpHYs = source.FpHYs ? std::make_unique<TChunkpHYs>(*source.FpHYs) : nullptr;
    FgAMA = source.FgAMA ? std::make_unique<TChunkgAMA>(*source.FgAMA) : nullptr;
    FGamma = source.FGamma;
    FOriginal = source.FOriginal;
    Changed();
}

std::unique_ptr<TGraphic> TPNGObject::Clone() const
{
    auto copy = std::make_unique<TPNGObject>();
    copy->Assign(*this);
    return copy;
}
