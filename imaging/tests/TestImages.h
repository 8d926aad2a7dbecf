// Small image files written by the tests themselves: a PNG writer independent of the decoder under
// test (any colour type, depth, filters, Adam7), a GIF writer and an ICO writer.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testimg {

using Bytes = std::vector<uint8_t>;

inline void BE32(Bytes& out, uint32_t v)
{
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
inline void LE16(Bytes& out, unsigned v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void LE32(Bytes& out, uint32_t v)
{
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// The type must have four characters. The CRC runs from the type to the end of the body and leaves
// out the length.
inline void Chunk(Bytes& out, const std::string& type, const Bytes& data)
{
    BE32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    BE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

inline int Channels(int colorType)
{
    // Indexed by colour type, which must be 0 to 6; the unused types 1 and 5 give 0.
    static const int c[7] = {1, 0, 3, 1, 2, 0, 4};
    return c[colorType];
}

// Samples: width × height × channels values in file channel order (R, G, B, A / grey, alpha / index),
// each within the bit depth's range.
struct PngSpec {
    int width = 1, height = 1, colorType = 0, depth = 8;
    bool interlace = false;
    std::vector<uint16_t> samples;
    Bytes plte, trns, gama, phys; // chunk bodies; empty = no chunk
    bool cycleFilters = true;     // rows use filters 0..4 in turn
};

// Packs the pixels of row y at the columns in xs, which lets the same code serve a full row and an
// Adam7 pass row. Packed samples fill a byte from the high bits down: at depth 2, the samples 3,
// 0, 1, 2 give 0xC6.
inline Bytes PackRow(const PngSpec& s, const std::vector<int>& xs, int y)
{
    const int ch = Channels(s.colorType);
    Bytes row;
    uint32_t acc = 0;
    int bits = 0;
    for (int x : xs)
        for (int c = 0; c < ch; ++c) {
            uint16_t v = s.samples[(size_t(y) * s.width + x) * ch + c];
            if (s.depth == 16) {
                row.push_back(uint8_t(v >> 8));
                row.push_back(uint8_t(v));
            } else if (s.depth == 8) {
                row.push_back(uint8_t(v));
            } else {
                // Depths 1, 2 and 4 divide 8, so bits lands exactly on 8. A sample larger than its
                // depth allows would spill into its neighbours.
                acc = acc << s.depth | v;
                bits += s.depth;
                if (bits == 8) {
                    row.push_back(uint8_t(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    // Left-aligns an unfinished last byte: the 1-bit samples 1, 0, 1 leave acc = 5 and give 5 << 5
    // = 0xA0.
    if (bits)
        row.push_back(uint8_t(acc << (8 - bits)));
    return row;
}

inline uint8_t PaethP(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // On ties the order is left, above, upper left, as the format fixes it. For a = 10, b = 20, c
    // = 15 the estimate is 15, so c is returned.
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Works on one pass at a time: the row count and prior start afresh with each call, because in
// Adam7 the first row of a pass has no row above it. Predictions use the unfiltered bytes, so
// prior takes the source row and not the output.
inline void FilterRows(const std::vector<Bytes>& rows, size_t bpp, bool cycle, Bytes& out)
{
    Bytes prior;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Bytes& row = rows[r];
        const uint8_t type = cycle ? uint8_t(r % 5) : 0;
        out.push_back(type);
        for (size_t i = 0; i < row.size(); ++i) {
            int a = i >= bpp ? row[i - bpp] : 0, b = r ? prior[i] : 0, c = r && i >= bpp ? prior[i - bpp] : 0;
            int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? PaethP(a, b, c) : 0;
            out.push_back(uint8_t(row[i] - pred));
        }
        prior = row;
    }
}

inline Bytes MakePng(const PngSpec& s)
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    BE32(ihdr, uint32_t(s.width));
    BE32(ihdr, uint32_t(s.height));
    ihdr.insert(ihdr.end(), {uint8_t(s.depth), uint8_t(s.colorType), 0, 0, uint8_t(s.interlace ? 1 : 0)});
    Chunk(out, "IHDR", ihdr);
    // The order matters to a reader: gAMA comes before PLTE, tRNS after it, and all of them before
    // IDAT.
    if (!s.gama.empty())
        Chunk(out, "gAMA", s.gama);
    if (!s.plte.empty())
        Chunk(out, "PLTE", s.plte);
    if (!s.trns.empty())
        Chunk(out, "tRNS", s.trns);
    if (!s.phys.empty())
        Chunk(out, "pHYs", s.phys);
    const size_t bpp = std::max<size_t>(1, size_t(Channels(s.colorType)) * s.depth / 8);
    Bytes filtered;
    // Each Adam7 pass is given as first column, first row, column step and row step.
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int passes = s.interlace ? 7 : 1;
    for (int p = 0; p < passes; ++p) {
        const int x0 = s.interlace ? pass[p][0] : 0, y0 = s.interlace ? pass[p][1] : 0;
        const int dx = s.interlace ? pass[p][2] : 1, dy = s.interlace ? pass[p][3] : 1;
        std::vector<int> xs;
        for (int x = x0; x < s.width; x += dx)
            xs.push_back(x);
        // A pass without columns must leave no trace, not even filter bytes. An image 4 pixels
        // wide skips the second pass, which starts at column 4.
        if (xs.empty())
            continue;
        std::vector<Bytes> rows;
        for (int y = y0; y < s.height; y += dy)
            rows.push_back(PackRow(s, xs, y));
        FilterRows(rows, bpp, s.cycleFilters, filtered);
    }
    Bytes z(compressBound(uLong(filtered.size())));
    uLongf zn = uLongf(z.size());
    compress2(z.data(), &zn, filtered.data(), uLong(filtered.size()), 9);
    z.resize(zn);
    // Split the data over two IDAT chunks to cover joining them.
    size_t half = z.size() / 2;
    Chunk(out, "IDAT", Bytes(z.begin(), z.begin() + long(half)));
    Chunk(out, "IDAT", Bytes(z.begin() + long(half), z.end()));
    Chunk(out, "IEND", {});
    return out;
}

inline Bytes Be16(std::initializer_list<unsigned> values)
{
    Bytes b;
    for (unsigned v : values)
        b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    return b;
}

// GIF: each frame's indices are coded as literal codes with a clear code often enough that the
// code size never grows, which every decoder must read.
struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> indices; // rows top to bottom
    Bytes localColors;            // RGB triples, a power of two count; empty = global
    int transparent = -1, disposal = 0, delayCs = 0;
    bool interlace = false;
    bool gce = true;
};

// Writes each pixel as its own code, low bits first, between a clear code and an end code. Pixels
// must be below 1 << minCode, or they would collide with those two codes.
inline Bytes LzwLiteral(const std::vector<uint8_t>& pixels, int minCode)
{
    const int clear = 1 << minCode, eoi = clear + 1, size = minCode + 1;
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += size;
        while (bits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    // With minCode 8 the codes are 9 bits wide and the end code is 257, so room = 512 - 258 - 1 =
    // 253 pixels between two clear codes.
    const int room = (1 << size) - (eoi + 1) - 1; // codes before the table would grow the code size
    put(clear);
    int n = 0;
    for (uint8_t p : pixels) {
        if (n == room) {
            put(clear);
            n = 0;
        }
        put(p);
        ++n;
    }
    put(eoi);
    // Flushes the last bits, fewer than 8, with zeros above them.
    if (bits)
        out.push_back(uint8_t(acc));
    return out;
}

// A length byte can count to 255 at most, so 600 bytes become blocks of 255, 255 and 90. The
// closing 0 ends the data and is written for empty input too.
inline void SubBlocks(Bytes& out, const Bytes& data)
{
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    out.push_back(0);
}

// The header field b stands for a table of 2 << b colours: 2 gives 0, 4 gives 1, 256 gives 7. A
// count that is no power of two rounds up, and the reader would then expect more colours than are
// written.
inline int TableBits(size_t colors)
{
    int b = 0;
    while ((size_t(2) << b) < colors)
        ++b;
    return b;
}

inline Bytes MakeGif(int screenW, int screenH, const Bytes& globalColors, const std::vector<GifFrame>& frames,
                     int loops = -1, int background = 0)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    LE16(out, unsigned(screenW));
    LE16(out, unsigned(screenH));
    out.push_back(uint8_t(globalColors.empty() ? 0 : 0x80 | TableBits(globalColors.size() / 3)));
    out.push_back(uint8_t(background));
    out.push_back(0);
    out.insert(out.end(), globalColors.begin(), globalColors.end());
    // A negative count leaves the loop extension out, while 0 is written and means endless
    // looping.
    if (loops >= 0) {
        out.insert(out.end(), {0x21, 0xFF, 11});
        const char* app = "NETSCAPE2.0";
        out.insert(out.end(), app, app + 11);
        out.insert(out.end(), {3, 1, uint8_t(loops), uint8_t(loops >> 8), 0});
    }
    for (const auto& f : frames) {
        if (f.gce) {
            // The packed byte has the disposal from bit 2 up and the transparency flag in bit 0:
            // disposal 2 with a transparent index gives 9.
            out.insert(out.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)),
                                   uint8_t(f.delayCs), uint8_t(f.delayCs >> 8), uint8_t(f.transparent >= 0 ? f.transparent : 0), 0});
        }
        out.push_back(0x2C);
        LE16(out, unsigned(f.left));
        LE16(out, unsigned(f.top));
        LE16(out, unsigned(f.width));
        LE16(out, unsigned(f.height));
        out.push_back(uint8_t((f.localColors.empty() ? 0 : 0x80 | TableBits(f.localColors.size() / 3)) | (f.interlace ? 0x40 : 0)));
        out.insert(out.end(), f.localColors.begin(), f.localColors.end());
        std::vector<uint8_t> stream = f.indices;
        // Indices are given top to bottom, so they are reordered into the four GIF passes. A
        // height of 10 sends rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        if (f.interlace) {
            stream.clear();
            const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = starts[p]; y < f.height; y += steps[p])
                    stream.insert(stream.end(), f.indices.begin() + long(y) * f.width, f.indices.begin() + long(y + 1) * f.width);
        }
        // Fixed at 8 whatever the colour table size, so any index byte can be coded as a literal.
        const int minCode = 8;
        out.push_back(uint8_t(minCode));
        SubBlocks(out, LzwLiteral(stream, minCode));
    }
    out.push_back(0x3B);
    return out;
}

// A BMP icon image: colour bits bottom row first (BGRA for 32 bits, palette indices for 8 bits),
// an AND mask bottom row first.
inline Bytes BmpIconImage(int w, int h, int bpp, const Bytes& colorBits, const Bytes& maskBits, const Bytes& palette = {})
{
    Bytes out;
    LE32(out, 40);
    LE32(out, uint32_t(w));
    // The height field counts the colour rows and the mask rows together, so a 16-pixel icon
    // stores 32.
    LE32(out, uint32_t(h * 2));
    LE16(out, 1);
    LE16(out, unsigned(bpp));
    LE32(out, 0);
    LE32(out, uint32_t(colorBits.size() + maskBits.size()));
    LE32(out, 0);
    LE32(out, 0);
    // Palette entries take four bytes each.
    LE32(out, uint32_t(palette.size() / 4));
    LE32(out, 0);
    out.insert(out.end(), palette.begin(), palette.end());
    // Bits are copied as given, so the caller supplies rows already padded to four bytes.
    out.insert(out.end(), colorBits.begin(), colorBits.end());
    out.insert(out.end(), maskBits.begin(), maskBits.end());
    return out;
}

struct IcoEntry {
    int w, h, bpp;
    Bytes data;
};

inline Bytes MakeIco(const std::vector<IcoEntry>& entries)
{
    Bytes out;
    LE16(out, 0);
    LE16(out, 1);
    LE16(out, unsigned(entries.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry. Two entries put
    // the first image at 38, and if it has 100 bytes, the second at 138.
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const auto& e : entries) {
        // A size of 256 does not fit a byte and becomes 0, which the format reads as 256.
        out.insert(out.end(), {uint8_t(e.w & 0xFF), uint8_t(e.h & 0xFF), 0, 0});
        LE16(out, 1);
        LE16(out, unsigned(e.bpp));
        LE32(out, uint32_t(e.data.size()));
        LE32(out, offset);
        offset += uint32_t(e.data.size());
    }
    // Must follow the directory order, since the offsets were summed in it.
    for (const auto& e : entries)
        out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

} // namespace testimg
