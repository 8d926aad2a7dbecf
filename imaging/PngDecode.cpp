// Reading a PNG file into the image object: chunks, the size of the compressed rows, unfiltering with
// de-interlacing, and the rows in the object's layout.
#include "imaging/PngImage.h"

#include "imaging/Bitmap32.h"
#include "imaging/ImageIO.h"
#include "imaging/PngFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace imaging_detail;

namespace {

#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckCrc = true;
#else
constexpr bool kCheckCrc = false; // checksums would keep the fuzzer from ever reaching the decoders
#endif

// Undoes the filter of one row in place; prior is the previous unfiltered row (or nullptr for the first).
void Unfilter(uint8_t type, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp)
{
    // bpp is the distance in bytes to the same byte of the pixel on the left. The filters that
    // look left need bytes already restored, so the loops run from left to right.
    switch (type) {
    case 0: break;
    case 1:
        // The first bpp bytes have no left neighbour and stay as they are. With bpp 1, the bytes
        // 10 5 5 become 10 15 20.
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        // Without a previous row the neighbours above count as 0, which leaves the row unchanged.
        if (prior)
            for (size_t i = 0; i < n; ++i)
                row[i] = uint8_t(row[i] + prior[i]);
        break;
    case 3:
        for (size_t i = 0; i < n; ++i) {
            int left = i >= bpp ? row[i - bpp] : 0, up = prior ? prior[i] : 0;
            // The sum is formed in int, so it does not wrap at 256: 200 and 100 average to 150.
            row[i] = uint8_t(row[i] + ((left + up) >> 1));
        }
        break;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            int left = i >= bpp ? row[i - bpp] : 0, up = prior ? prior[i] : 0;
            // The upper-left byte exists only when there is both a previous row and a pixel to the
            // left; otherwise it is 0.
            int ul = prior && i >= bpp ? prior[i - bpp] : 0;
            row[i] = uint8_t(row[i] + Paeth(left, up, ul));
        }
        break;
    default: Fail("Invalid PNG filter type");
    }
}

// One interlace pass: its first pixel in the full image and the steps to the next one, across and
// down.
struct Adam7Pass {
    int x0, y0, dx, dy;
};
// In file order. Together the passes visit each pixel of an 8 × 8 tile once.
const Adam7Pass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Pixels of a pass along one side, rounded up. With start 4 and step 8, a side of 10 gives (6 + 7)
// / 8 = 1 and a side of 4 gives 0.
uint32_t PassSize(uint32_t full, int start, int step) { return full > uint32_t(start) ? (full - start + step - 1) / step : 0; }

// Inflates in into exactly want bytes; fails when the data gives fewer. The output grows with what
// the data really yields, so a header that promises a huge image costs nothing until the data is there.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& in, size_t want)
{
    std::vector<uint8_t> out;
    // Zeroed allocator fields make zlib use its default ones.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        Fail("Cannot start decompression");
    size_t inDone = 0, outDone = 0;
    int rc = Z_OK;
    while (outDone < want) {
        // Grows only when full, starting at up to 64 KiB and doubling: for 200000 wanted bytes the
        // sizes are 65536, 131072 and 200000.
        if (out.size() == outDone)
            out.resize(std::min(want, std::max<size_t>(outDone * 2, 65536)));
        // zlib counts in uInt, so input and output are handed over in pieces of at most 1 GiB.
        const uInt inChunk = uInt(std::min<size_t>(in.size() - inDone, 1u << 30));
        const uInt outChunk = uInt(std::min<size_t>(out.size() - outDone, 1u << 30));
        z.next_in = const_cast<Bytef*>(in.data() + inDone);
        z.avail_in = inChunk;
        // Set again on each round, because the resize may have moved the buffer.
        z.next_out = out.data() + outDone;
        z.avail_out = outChunk;
        rc = inflate(&z, Z_NO_FLUSH);
        inDone += inChunk - z.avail_in;
        outDone += outChunk - z.avail_out;
        // Z_BUF_ERROR only says that this call could not go on, so it does not end the loop by
        // itself; the progress test below does.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (outChunk == z.avail_out && inChunk == z.avail_in)
            break; // no progress: the data ran out
    }
    // Comes before the checks below, which throw, so the zlib state is released first.
    inflateEnd(&z);
    if (outDone < want) {
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            Fail("Corrupt PNG image data");
        Fail("PNG image data ends too early");
    }
    // out never grows past want, and outDone has reached it, so the vector has exactly that size.
    return out;
}

// Raw size of the filtered data, pass by pass for interlaced images.
uint64_t FilteredSize(const TPNGHeader& h)
{
    const size_t fullRow = RawRowBytes(h, h.Width);
    // Each row has one filter byte in front.
    if (h.InterlaceMethod == 0)
        return uint64_t(h.Height) * (fullRow + 1);
    uint64_t want = 0;
    for (const auto& p : Adam7) {
        uint32_t pw = PassSize(h.Width, p.x0, p.dx), ph = PassSize(h.Height, p.y0, p.dy);
        // An empty pass has no filter bytes either. A 5 × 5 greyscale image of 8 bits has 25 pixel
        // bytes and 11 pass rows, 36 bytes in all.
        if (pw && ph)
            want += uint64_t(ph) * (RawRowBytes(h, pw) + 1);
    }
    return want;
}

// Unfiltered rows in file layout, de-interlaced; the passes are unfiltered in place in filtered.
std::vector<uint8_t> UnfilteredRows(const TPNGHeader& h, std::vector<uint8_t>& filtered)
{
    const size_t bitsPerPixel = size_t(Channels(h.ColorType)) * h.BitDepth;
    // Depths below 8 bits filter by whole bytes, so the distance is at least 1; 16-bit RGB gives
    // 6.
    const size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
    const size_t fullRow = RawRowBytes(h, h.Width);
    std::vector<uint8_t> raw;
    if (h.InterlaceMethod == 0) {
        raw.resize(fullRow * h.Height);
        for (uint32_t y = 0; y < h.Height; ++y) {
            uint8_t* src = filtered.data() + size_t(y) * (fullRow + 1);
            // The previous row is taken from raw, where it was copied after its own unfiltering.
            Unfilter(src[0], src + 1, y ? raw.data() + size_t(y - 1) * fullRow : nullptr, fullRow, bpp);
            std::memcpy(raw.data() + size_t(y) * fullRow, src + 1, fullRow);
        }
    } else {
        // Zeros are needed because packed pixels are ORed into their bytes below.
        raw.assign(fullRow * h.Height, 0);
        size_t at = 0;
        for (const auto& p : Adam7) {
            uint32_t pw = PassSize(h.Width, p.x0, p.dx), ph = PassSize(h.Height, p.y0, p.dy);
            // Must skip the same passes as FilteredSize, or at would no longer point to the start
            // of the next pass.
            if (!pw || !ph)
                continue;
            const size_t passRow = RawRowBytes(h, pw);
            for (uint32_t py = 0; py < ph; ++py) {
                uint8_t* src = filtered.data() + at + size_t(py) * (passRow + 1);
                // passes are unfiltered in place: the previous row's data starts passRow bytes before this row's filter byte
                Unfilter(src[0], src + 1, py ? src - passRow : nullptr, passRow, bpp);
                // In the last pass, row 3 lands on image row 1 + 3 × 2 = 7.
                uint8_t* dstRow = raw.data() + size_t(p.y0 + size_t(py) * p.dy) * fullRow;
                for (uint32_t px = 0; px < pw; ++px) {
                    const size_t x = p.x0 + size_t(px) * p.dx;
                    if (bitsPerPixel >= 8)
                        std::memcpy(dstRow + x * bpp, src + 1 + size_t(px) * bpp, bpp);
                    else {
                        // Moves one packed pixel. At 2 bits, pixel 1 of the sixth pass goes to x =
                        // 3: sb = 2 and db = 6, so it is shifted down by 4 and put back with shift
                        // 0.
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
    return raw;
}

} // namespace

void TPNGObject::LoadFromStream(TStream& stream)
{
    std::vector<uint8_t> file = ReadRest(stream, MaxImageFileBytes);
    ReadOrClear([&] { Decode(file); }, [this] { Clear(); }, "PNG image too large");
    // The bytes are kept only after decoding has succeeded, and Changed comes last, so listeners
    // see a finished picture.
    FOriginal = std::move(file);
    Changed();
}

// The order of the steps matters. ReadChunks fills FHeader, from which FilteredSize derives how
// much to inflate and UnfilteredRows the row layout. StoreRows comes last, as it needs the gamma
// table and the allocated rows.
void TPNGObject::Decode(const std::vector<uint8_t>& file)
{
    Clear();
    std::vector<uint8_t> idat = ReadChunks(file);
    std::vector<uint8_t> filtered = Inflate(idat, size_t(FilteredSize(FHeader)));
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back before the next large
    // buffer is built.
    idat.clear();
    idat.shrink_to_fit();
    const std::vector<uint8_t> raw = UnfilteredRows(FHeader, filtered);
    filtered.clear();
    filtered.shrink_to_fit();

    // FGamma is looked up for the palette just below and again in StoreRows, so it has to be ready
    // before both.
    BuildGamma();
    if (FPLTE) {
        // Starts from the entries as read, which stay unchanged, so the correction is never
        // applied twice.
        FPLTE->Entries = FPLTE->RawEntries;
        for (auto& e : FPLTE->Entries)
            e = {FGamma[e.Red], FGamma[e.Green], FGamma[e.Blue]};
    }
    // StoreRows writes into FRows, FAlpha and FExtra and tells from the empty ones which planes to
    // leave out.
    AllocateRows();
    StoreRows(raw);
}

// Reads every chunk into the object's header and ancillary data; gives the joined image data.
std::vector<uint8_t> TPNGObject::ReadChunks(const std::vector<uint8_t>& file)
{
    TReader r(file.data(), file.size());
    // Reading the 8 bytes for the comparison also moves the reader to the first chunk.
    if (file.size() < 8 || std::memcmp(r.Bytes(8), PngSignature, 8) != 0)
        Fail("Not a PNG image");
    bool haveHeader = false, haveEnd = false;
    std::vector<uint8_t> idat;
    bool idatDone = false, inIdat = false;
    // Bytes after IEND are ignored, and a file that stops at a chunk boundary without IEND is
    // accepted.
    while (!r.AtEnd() && !haveEnd) {
        const uint32_t length = r.U32BE();
        if (length > 0x7FFFFFFF)
            Fail("Invalid PNG chunk length");
        // The 8 bytes are the type and the checksum around the data.
        r.Need(size_t(length) + 8);
        const uint8_t* typeAt = r.Bytes(4);
        const char type[5] = {char(typeAt[0]), char(typeAt[1]), char(typeAt[2]), char(typeAt[3]), 0};
        const uint8_t* data = r.Bytes(length);
        const uint32_t crc = r.U32BE();
        // The checksum covers type and data but not the length; the two lie next to each other, so
        // one call from typeAt takes both.
        if (kCheckCrc && uint32_t(crc32(0L, typeAt, uInt(length + 4))) != crc)
            Fail("PNG chunk checksum mismatch");
        const std::string name(type);
        if (!haveHeader && name != "IHDR")
            Fail("PNG image has no header");
        // Another chunk after an IDAT closes the image data: in the order IDAT, tEXt, IDAT the
        // tEXt sets idatDone and the second IDAT fails.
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
            // The side limits are tested first, so the 64-bit product cannot overflow.
            if (FHeader.Width == 0 || FHeader.Height == 0 || FHeader.Width > 0x7FFFFFFF ||
                FHeader.Height > 0x7FFFFFFF || int64_t(FHeader.Width) * FHeader.Height > MaxImagePixels)
                Fail("PNG image size out of range");
            haveHeader = true;
        } else if (name == "PLTE") {
            // At most 256 colours of 3 bytes. The palette has to come before the image data; for
            // greyscale images it is checked but not kept.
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
            // A palette image needs its PLTE first. Types with an alpha channel match no case, so
            // their chunk is ignored.
            bool ok = (ct == COLOR_GRAYSCALE && length == 2) || (ct == COLOR_RGB && length == 6) ||
                      (ct == COLOR_PALETTE && FPLTE && length >= 1);
            if (ok && !FtRNS) {
                FtRNS = std::make_unique<TChunktRNS>();
                // Alpha values past the palette are dropped: 6 bytes for 4 colours keep 4.
                size_t n = ct == COLOR_PALETTE ? std::min<size_t>(length, FPLTE->RawEntries.size()) : length;
                FtRNS->Data.assign(data, data + n);
            }
        } else if (name == "gAMA") {
            if (length == 4 && !FgAMA) {
                uint32_t g = TReader(data, 4).U32BE();
                // A gamma outside this range is treated as if the chunk were absent.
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
            // The chunks are pieces of one zlib stream that may be cut anywhere, so they are
            // joined before inflating.
            idat.insert(idat.end(), data, data + length);
            inIdat = true;
        } else if (name == "IEND") {
            haveEnd = true;
        } else if (!(type[0] & 0x20)) {
            // A first letter in lower case has bit 0x20 set, like 't' (0x74), and marks a chunk
            // that may be skipped. In upper case the chunk is needed for decoding.
            Fail("Unknown critical PNG chunk");
        }
    }
    // Reached without a header only when nothing follows the signature, as a first chunk of
    // another type has already failed.
    if (!haveHeader)
        Fail("PNG image has no header");
    if (FHeader.ColorType == COLOR_PALETTE && !FPLTE)
        Fail("PNG palette image without palette");
    // IDAT chunks of length 0 alone count as no data.
    if (idat.empty())
        Fail("PNG image has no image data");
    return idat;
}

// Raw file rows -> decoded rows.
void TPNGObject::StoreRows(const std::vector<uint8_t>& raw)
{
    // Samples of 16 bits are split: the high byte goes to FRows or FAlpha, the low byte to FExtra.
    // The low byte of alpha is not kept.
    const TPNGHeader& h = FHeader;
    const size_t fullRow = RawRowBytes(h, h.Width);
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
            // Packed depths stay packed. FRowBytes must not exceed the file's row, or the last
            // copy would read past raw.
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
            // Bytes per pixel in the file: 3 for 8-bit RGB, 8 for 16-bit RGBA.
            const size_t channels = h.ColorType == COLOR_RGB ? 3 : 4, step = channels * (wide ? 2 : 1);
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * step;
                const size_t o = wide ? 2 : 1;
                // Stored as blue, green, red. With 16 bits o is 2, so the high bytes are p[0],
                // p[2] and p[4], and only these go through FGamma.
                d[3 * x + 2] = FGamma[p[0]];
                d[3 * x + 1] = FGamma[p[o]];
                d[3 * x + 0] = FGamma[p[2 * o]];
                if (wide) {
                    // The low bytes follow the same blue, green, red order, without gamma
                    // correction.
                    e[3 * x + 2] = p[1];
                    e[3 * x + 1] = p[3];
                    e[3 * x + 0] = p[5];
                }
                // FAlpha must be empty for COLOR_RGB, where p[3 * o] already belongs to the next
                // pixel.
                if (a)
                    a[x] = p[3 * o];
            }
            break;
        }
        }
    }
}
