// Decoders, encoder and bitmap of the imaging library, over files the tests write themselves.
#include "imaging/Bitmap32.h"
#include "imaging/GifImage.h"
#include "imaging/IconImage.h"
#include "imaging/PngImage.h"
#include "imaging/tests/TestImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

using namespace testimg;

namespace {

// Can be called again on the same object: the tests below reuse one image for several files, and
// each load replaces the former content.
template <class T>
void Load(T& image, const Bytes& file)
{
    TCustomMemoryStream stream(file.data(), int64_t(file.size()));
    image.LoadFromStream(stream);
}

// Returns the bytes the image writes for itself, so tests can compare whole files or load them
// again.
Bytes Save(const TGraphic& image)
{
    TMemoryStream out;
    image.SaveToStream(out);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

// Gives n samples in the range of the depth, 0 to 3 for depth 2. The same seed gives the same
// samples, so a failure can be repeated.
std::vector<uint16_t> RandomSamples(size_t n, int depth, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> s(n);
    const unsigned range = depth == 16 ? 65536u : 1u << depth;
    for (auto& v : s)
        v = uint16_t(rng() % range);
    return s;
}

// The decoded row value the decoder must give for a sample (grey: level; 16 bits: high byte).
unsigned Packed(const uint8_t* row, int x, int depth)
{
    // Samples are packed from the high bits down. For x = 5 at depth 2 the bit is 10: byte 1, bit
    // 2 within it, shift 8 - 2 - 2 = 4, mask 3. A sample of 1, 2 or 4 bits never crosses a byte
    // border, so one byte is enough.
    int bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
}

} // namespace

// Every colour type, bit depth and interlace mode: the decoded rows hold exactly the written samples.
TEST(PngDecoder, EveryColourTypeDepthAndInterlace)
{
    struct Kind {
        int colorType, depth;
    };
    // The valid pairs in the PNG standard: palettes stop at 8 bits, and RGB and the alpha types
    // start at 8.
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                          {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // Interlacing works on tiles of 8 × 8. At 1 × 1 all passes but the first are empty, 3 × 2
    // leaves several empty, and the larger two cross tile borders and end inside a tile.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {9, 7}, {17, 11}};
    unsigned seed = 1;
    for (const Kind& k : kinds)
        for (auto [w, h] : sizes)
            for (bool interlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << k.colorType << " depth " << k.depth << " " << w << "x" << h
                                                << (interlace ? " interlaced" : ""));
                PngSpec s;
                s.width = w;
                s.height = h;
                s.colorType = k.colorType;
                s.depth = k.depth;
                s.interlace = interlace;
                const int ch = Channels(k.colorType);
                // Each image takes the next seed, so a new kind or size placed in the middle
                // changes the data of those after it.
                s.samples = RandomSamples(size_t(w) * h * ch, k.depth, seed++);
                // The palette is full, 1 << depth entries, so no random index falls outside it.
                // The rows hold indices, so the colours themselves are not compared here.
                if (k.colorType == 3)
                    for (int i = 0; i < (1 << k.depth); ++i)
                        s.plte.insert(s.plte.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
                TPNGObject png;
                Load(png, MakePng(s));
                // Must hold before the rows are read, since the loops run to the written width and
                // height.
                ASSERT_EQ(png.Width(), w);
                ASSERT_EQ(png.Height(), h);
                EXPECT_EQ(png.Header().ColorType, k.colorType);
                EXPECT_EQ(png.Header().BitDepth, k.depth);
                for (int y = 0; y < h; ++y) {
                    // A decoded row comes in up to three parts: the samples, the alpha and the low
                    // bytes of 16-bit samples. The last two are null when the image has no such
                    // data.
                    const uint8_t* row = png.Scanline(y);
                    const uint8_t* alpha = png.AlphaScanline(y);
                    const uint8_t* extra = png.ExtraScanline(y);
                    EXPECT_EQ(alpha != nullptr, k.colorType == 4 || k.colorType == 6);
                    EXPECT_EQ(extra != nullptr, k.depth == 16);
                    for (int x = 0; x < w; ++x) {
                        const uint16_t* in = &s.samples[(size_t(y) * w + x) * ch];
                        auto hi = [&](uint16_t v) { return k.depth == 16 ? v >> 8 : v; };
                        switch (k.colorType) {
                        case 0:
                        case 3:
                            // Depths below 8 stay packed in the row as in the file; the decoder
                            // does not widen them to a byte per pixel.
                            if (k.depth < 8) {
                                ASSERT_EQ(Packed(row, x, k.depth), in[0]);
                            } else {
                                ASSERT_EQ(row[x], hi(in[0]));
                            }
                            // The high byte sits in the row and the low byte at the same index in
                            // the extra row: 0x1234 is 0x12 and 0x34.
                            if (k.depth == 16) {
                                ASSERT_EQ(extra[x], in[0] & 0xFF);
                            }
                            break;
                        // Alpha is split off from the grey, so the row has one byte per pixel
                        // although the file interleaves the two.
                        case 4:
                            ASSERT_EQ(row[x], hi(in[0]));
                            ASSERT_EQ(alpha[x], hi(in[1]));
                            if (k.depth == 16) {
                                ASSERT_EQ(extra[x], in[0] & 0xFF);
                            }
                            break;
                        // Colour types 2 and 6. The file has red, green, blue; the decoded row has
                        // blue, green, red, so the first sample is found at 3 * x + 2.
                        default:
                            ASSERT_EQ(row[3 * x + 2], hi(in[0]));
                            ASSERT_EQ(row[3 * x + 1], hi(in[1]));
                            ASSERT_EQ(row[3 * x + 0], hi(in[2]));
                            if (k.colorType == 6) {
                                ASSERT_EQ(alpha[x], hi(in[3]));
                            }
                            if (k.depth == 16) {
                                // The low bytes follow the same blue, green, red order as the row.
                                ASSERT_EQ(extra[3 * x + 2], in[0] & 0xFF);
                                ASSERT_EQ(extra[3 * x + 1], in[1] & 0xFF);
                                ASSERT_EQ(extra[3 * x + 0], in[2] & 0xFF);
                            }
                        }
                    }
                }
            }
}

// Reads the optional chunks through their accessors and checks how tRNS is classed as no,
// one-colour or per-entry transparency.
TEST(PngDecoder, ChunksAndTransparencyKinds)
{
    PngSpec s;
    s.width = 2;
    s.colorType = 3;
    s.depth = 8;
    s.samples = {0, 1};
    s.plte = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The two densities are big-endian: 0x1625 is 5669. The last byte is the unit, 1 for metres.
    s.phys = {0, 0, 0x16, 0x25, 0, 0, 0x16, 0x25, 1}; // 5669 per metre
    TPNGObject png;
    Load(png, MakePng(s));
    ASSERT_NE(png.PLTE(), nullptr);
    EXPECT_EQ(png.PLTE()->Count(), 3);
    EXPECT_EQ(png.PLTE()->Item(1).Green, 50);
    ASSERT_NE(png.pHYs(), nullptr);
    EXPECT_EQ(png.pHYs()->PPUnitX, 5669u);
    EXPECT_EQ(png.pHYs()->UnitType, 1);
    // An absent chunk reads as a null pointer, so callers must check before using it.
    EXPECT_EQ(png.tRNS(), nullptr);
    EXPECT_EQ(png.TransparencyMode(), ptmNone);

    // Exactly one entry below 255 gives ptmBit; two or none give ptmPartial. color comes from the
    // entry with alpha 0 and is black when no entry has it: in the first case that is entry 1,
    // (40, 50, 60), so 0x3C3228.
    struct Case {
        Bytes trns;
        TPNGTransparencyMode mode;
        uint32_t color;
    };
    const Case cases[] = {
        {{255, 0}, ptmBit, 0x3C3228},       // one entry below 255: its colour (0x00BBGGRR)
        {{255, 128}, ptmBit, 0},            // one entry below 255 but none at 0: black
        {{0, 128, 255}, ptmPartial, 0x1E140A},
        {{255, 255}, ptmPartial, 0},
    };
    // The same spec and object serve all cases; assigning trns and loading again replaces the
    // former state.
    for (const Case& c : cases) {
        s.trns = c.trns;
        Load(png, MakePng(s));
        ASSERT_NE(png.tRNS(), nullptr);
        EXPECT_EQ(png.TransparencyMode(), c.mode);
        EXPECT_EQ(png.TransparentColor(), c.color);
        // An index past the end of the chunk counts as opaque.
        EXPECT_EQ(png.tRNS()->PaletteAlpha(5), 255);
    }

    PngSpec rgb;
    rgb.colorType = 2;
    rgb.samples = {1, 2, 3};
    // A key always has 16 bits per channel, even for an 8-bit image. TransparentColor below
    // reports the low bytes, so red 0x0101 appears as 1.
    rgb.trns = Be16({0x0101, 0x0002, 0x0003});
    Load(png, MakePng(rgb));
    EXPECT_EQ(png.TransparencyMode(), ptmBit);
    EXPECT_EQ(png.TransparentColor(), 0x030201u);
    rgb.trns = {1, 2, 3}; // wrong length: ignored
    // An RGB key needs six bytes. The chunk is dropped without an exception and the image still
    // loads.
    Load(png, MakePng(rgb));
    EXPECT_EQ(png.tRNS(), nullptr);
}

TEST(PngDecoder, GammaCorrectsColoursButNotGrey)
{
    const Bytes gamma1 = {0, 0x01, 0x86, 0xA0}; // 1.0: samples brightened by 1/2.2
    PngSpec rgb;
    rgb.colorType = 2;
    rgb.samples = {0, 128, 255};
    rgb.gama = gamma1;
    TPNGObject png;
    Load(png, MakePng(rgb));
    ASSERT_NE(png.gAMA(), nullptr);
    EXPECT_EQ(png.gAMA()->Gamma, 100000u);
    EXPECT_EQ(png.Scanline(0)[2], 0);
    EXPECT_EQ(png.Scanline(0)[1], 186); // round((128/255)^(1/2.2) × 255)
    EXPECT_EQ(png.Scanline(0)[0], 255);

    PngSpec pal;
    pal.colorType = 3;
    pal.samples = {0};
    pal.plte = {128, 0, 255};
    pal.gama = gamma1;
    Load(png, MakePng(pal));
    // The palette keeps both forms: Item gives the corrected colour, RawEntries the one stored in
    // the file.
    EXPECT_EQ(png.PLTE()->Item(0).Red, 186);
    EXPECT_EQ(png.PLTE()->RawEntries[0].Red, 128);

    // Grey levels stay as stored although the chunk is present; the converter test relies on the
    // same rule.
    PngSpec grey;
    grey.samples = {128};
    grey.gama = gamma1;
    Load(png, MakePng(grey));
    EXPECT_EQ(png.Scanline(0)[0], 128);

    // gamma 1/2.2 (45455) leaves samples alone
    rgb.gama = {0, 0, 0xB1, 0x8F};
    // The exponent is 1 / (0.45455 × 2.2), practically 1, so 128 comes back as 128.
    Load(png, MakePng(rgb));
    EXPECT_EQ(png.Scanline(0)[1], 128);
}

// Malformed files raise EInvalidGraphic and leave the object empty; never a crash.
TEST(PngDecoder, MalformedFilesRaise)
{
    PngSpec s;
    s.width = 5;
    s.height = 4;
    s.colorType = 6;
    // Five by four pixels with four channels, 80 samples in all.
    s.samples = RandomSamples(5 * 4 * 4, 8, 7);
    const Bytes good = MakePng(s);
    TPNGObject png;
    // The undamaged file must load first; otherwise the failures below would prove nothing.
    Load(png, good);

    // True when the load raises EInvalidGraphic and also leaves the object empty. A load that
    // succeeds gives false, and an exception of another type escapes and fails the test.
    auto fails = [&](const Bytes& file) {
        TPNGObject p;
        try {
            Load(p, file);
        } catch (const EInvalidGraphic&) {
            return p.Empty();
        }
        return false;
    };
    // Every truncation before the end of the image data fails (a missing IEND alone is tolerated).
    const size_t iendAt = good.size() - 12;
    // The 12 bytes left out of the loop are the IEND chunk: length, type and checksum of four
    // bytes each, with no data.
    for (size_t n = 0; n < iendAt; ++n)
        EXPECT_TRUE(fails(Bytes(good.begin(), good.begin() + long(n)))) << n;
    EXPECT_FALSE(fails(Bytes(good.begin(), good.begin() + long(iendAt))));

    // Any flipped byte is caught (the checksums) or decodes; never a crash.
    for (size_t i = 0; i < good.size(); ++i) {
        // Starts from a fresh copy each time, so exactly one byte differs from the good file.
        // Either outcome is accepted; an exception of another type would fail the test.
        Bytes bad = good;
        bad[i] ^= 0x5A;
        TPNGObject p;
        try {
            Load(p, bad);
        } catch (const EInvalidGraphic&) {
        }
    }

    // Builds a file whose header fields are under test and whose chunks are otherwise well formed,
    // so a checksum error cannot hide the check meant. The three zeros are compression, filter and
    // interlace method.
    auto withHeader = [&](uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
        Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        Bytes ihdr;
        BE32(ihdr, w);
        BE32(ihdr, h);
        ihdr.insert(ihdr.end(), {depth, type, 0, 0, 0});
        Chunk(f, "IHDR", ihdr);
        Chunk(f, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        Chunk(f, "IEND", {});
        return f;
    };
    EXPECT_TRUE(fails(withHeader(100000, 100000, 8, 6))); // past the pixel cap, before any allocation
    EXPECT_TRUE(fails(withHeader(0, 5, 8, 6)));
    // PNG limits a dimension to 2^31 - 1; this is one more, and would be negative in a signed
    // 32-bit int.
    EXPECT_TRUE(fails(withHeader(0x80000000u, 1, 8, 0)));
    EXPECT_TRUE(fails(withHeader(4, 4, 3, 0)));  // no such depth
    EXPECT_TRUE(fails(withHeader(4, 4, 16, 3))); // 16-bit palette
    EXPECT_TRUE(fails(withHeader(4, 4, 8, 5)));  // no such colour type
    EXPECT_TRUE(fails(withHeader(4, 4, 8, 3)));  // palette image without palette
    EXPECT_TRUE(fails(withHeader(4, 4, 8, 0)));  // image data far too short

    Bytes badCrc = good;
    // Offset 29: 8 bytes of signature, 4 of length, 4 of type and 13 of header data come before
    // the checksum.
    badCrc[8 + 4 + 4 + 13] ^= 1; // IHDR checksum
    EXPECT_TRUE(fails(badCrc));

    // 33 bytes are the signature and the whole IHDR chunk, 8 + 4 + 4 + 13 + 4, so the extra chunk
    // goes in right after the header.
    Bytes critical(good.begin(), good.begin() + 33);
    Chunk(critical, "QQQQ", {1});
    critical.insert(critical.end(), good.begin() + 33, good.end());
    EXPECT_TRUE(fails(critical));
    Bytes ancillary(good.begin(), good.begin() + 33);
    // The case of the first letter decides: a capital marks a chunk the reader must understand, a
    // small letter one it may skip. The data is the same as in the critical chunk above.
    Chunk(ancillary, "qqQQ", {1});
    ancillary.insert(ancillary.end(), good.begin() + 33, good.end());
    EXPECT_FALSE(fails(ancillary));

    // A bad filter type byte
    PngSpec one;
    one.samples = {7};
    Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    BE32(ihdr, 1);
    BE32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    Chunk(f, "IHDR", ihdr);
    // One row of a 1 × 1 grey image: the filter byte 9, then the sample. PNG defines filters 0 to
    // 4. The checksums and the compressed data are valid, so the decoder gets as far as the
    // filter.
    Bytes raw = {9, 7}, z(64);
    uLongf zn = 64;
    // zn goes in as the room in z and comes back as the length written; without the resize after
    // it the chunk would carry the unused tail.
    compress2(z.data(), &zn, raw.data(), 2, 9);
    z.resize(zn);
    Chunk(f, "IDAT", z);
    Chunk(f, "IEND", {});
    EXPECT_TRUE(fails(f));
    EXPECT_TRUE(fails({}));
    EXPECT_TRUE(fails({'G', 'I', 'F', '8', '9', 'a'}));
}

#ifndef _WIN32
namespace {

// An outside reader: Python's zlib decodes the file and prints its rows as hex, one per line.
std::string PythonRows(const Bytes& file)
{
    const std::string path = testing::TempDir() + "imaging_roundtrip.png";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const std::string script = testing::TempDir() + "imaging_pngrows.py";
    // The script checks the signature and each chunk's checksum, inflates the joined IDAT data and
    // undoes row filters 0 to 4. It takes 8-bit RGBA without interlacing and nothing else. It
    // prints "width height", then each row as red, green, blue, alpha in hex. A failed assert ends
    // it before it prints, so the result is empty.
    std::ofstream(script) << R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, hdr = 8, b'', None
while pos < len(d):
    n, t = struct.unpack('>I4s', d[pos:pos + 8])
    body = d[pos + 8:pos + 8 + n]
    assert struct.unpack('>I', d[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(t + body) & 0xffffffff
    if t == b'IHDR': hdr = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    pos += 12 + n
w, h, depth, ctype, _, _, interlace = hdr
assert depth == 8 and ctype == 6 and interlace == 0
raw, bpp, stride, prev, out = zlib.decompress(idat), 4, w * 4, bytearray(w * 4), []
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 2: row[i] = (row[i] + b) & 255
        elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out.append(row.hex()); prev = row
print(w, h); print('\n'.join(out))
)PY";
    const std::string cmd = "python3 " + script + " " + path;
    std::string result;
    // No skip here: without python3 the string is empty and the comparison in the encoder test
    // fails.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            result.append(buf, n);
        pclose(p);
    }
    return result;
}

} // namespace
#endif

// A blank RGBA image written by the encoder reads back the same, here and in an outside reader.
TEST(PngEncoder, RoundTripAndOutsideReader)
{
    const int w = 23, h = 9;
    // Creates an image without a file; the loop fills its pixels in place through the row
    // pointers.
    TPNGObject png(COLOR_RGBALPHA, 8, w, h);
    std::mt19937 rng(5);
    std::ostringstream expected;
    // Has to match the script's output character for character: the size line, then 23 × 8 = 184
    // hex digits per row.
    expected << w << " " << h << "\n";
    for (int y = 0; y < h; ++y) {
        uint8_t* row = png.Scanline(y);
        uint8_t* alpha = png.AlphaScanline(y);
        // Eight digits and the closing zero.
        char hex[9];
        for (int x = 0; x < w; ++x) {
            // smooth areas and noise, so that every filter is worth choosing somewhere
            uint8_t r = uint8_t(x < 12 ? x * 10 : rng()), g = uint8_t(y * 20), b = uint8_t(rng()), a = uint8_t(x * y);
            // The row takes blue first, while the expected text below is in file order, red first.
            // An encoder that forgot to swap would pass our own round trip but not the outside
            // reader.
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
            alpha[x] = a;
            std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", r, g, b, a);
            expected << hex;
        }
        expected << "\n";
    }
    // 5669 pixels per metre in both directions; 1 is the unit code for metres.
    png.SetPhysicalSize(5669, 5669, 1);
    const Bytes file = Save(png);

    TPNGObject back;
    Load(back, file);
    ASSERT_EQ(back.Width(), w);
    ASSERT_EQ(back.Height(), h);
    ASSERT_NE(back.pHYs(), nullptr);
    EXPECT_EQ(back.pHYs()->PPUnitX, 5669u);
    for (int y = 0; y < h; ++y) {
        // Compares the 69 colour bytes of a row and leaves out any padding that might follow them.
        EXPECT_EQ(0, std::memcmp(back.Scanline(y), png.Scanline(y), size_t(w) * 3));
        EXPECT_EQ(0, std::memcmp(back.AlphaScanline(y), png.AlphaScanline(y), size_t(w)));
    }
    // A loaded image saves as loaded; a copy is independent.
    EXPECT_EQ(Save(back), file);
    // The clone must save to the same bytes as the image it came from.
    auto copy = back.Clone();
    EXPECT_EQ(Save(*copy), file);

#ifndef _WIN32 // the outside reader runs on the build machine
    EXPECT_EQ(PythonRows(file), expected.str());
#endif

    // Other kinds encode too (grey 16 and packed palette), read back by our decoder.
    TPNGObject grey(COLOR_GRAYSCALE, 16, 3, 2);
    // One pixel holds 0xABCD, split into the high byte here and the low byte in the extra row.
    grey.Scanline(1)[2] = 0xAB;
    grey.ExtraScanline(1)[2] = 0xCD;
    // Takes the chunk's data as stored in the file, big-endian samples, and not a colour value.
    grey.SetTransparency(Be16({0xABCD}));
    Load(back, Save(grey));
    EXPECT_EQ(back.Scanline(1)[2], 0xAB);
    EXPECT_EQ(back.ExtraScanline(1)[2], 0xCD);
    EXPECT_EQ(back.tRNS()->Sample(0), 0xABCD);

    // Five pixels of 2 bits need 10 bits, so the row has two bytes and 6 unused bits in the
    // second.
    TPNGObject pal(COLOR_PALETTE, 2, 5, 1);
    pal.SetPalette({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    // 0x1B is 00 01 10 11 in bits, the indices from left to right with the first pixel in the high
    // bits.
    pal.Scanline(0)[0] = 0x1B; // 0,1,2,3
    pal.Scanline(0)[1] = 0xC0; // 3
    Load(back, Save(pal));
    EXPECT_EQ(back.Scanline(0)[0], 0x1B);
    // The mask leaves out the padding bits, which carry no pixel.
    EXPECT_EQ(back.Scanline(0)[1] & 0xC0, 0xC0);
    EXPECT_EQ(back.PLTE()->Item(3).Blue, 12);

    // The constructor refuses what a file could not hold: RGB has no 4-bit depth, and a side of 0
    // is not allowed.
    EXPECT_THROW(TPNGObject(COLOR_RGB, 4, 2, 2), EInvalidGraphic);
    EXPECT_THROW(TPNGObject(COLOR_RGB, 8, 0, 2), EInvalidGraphic);
    TPNGObject empty;
    EXPECT_TRUE(empty.Empty());
    TMemoryStream sink;
    // An image without content cannot be written; the caller gets an exception and not an empty
    // file.
    EXPECT_THROW(empty.SaveToStream(sink), EInvalidGraphic);
}

TEST(GifDecoder, FramesPalettesAndAnimation)
{
    const Bytes global = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}; // black, red, green, blue
    std::vector<GifFrame> frames(3);
    frames[0].width = 4;
    frames[0].height = 3;
    frames[0].indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1};
    // Delays are stored in hundredths of a second and read back in milliseconds, so 7 becomes 70.
    frames[0].delayCs = 7;
    frames[0].disposal = 1;
    frames[1].left = 1;
    frames[1].top = 1;
    frames[1].width = 2;
    frames[1].height = 2;
    frames[1].indices = {0, 1, 1, 0};
    // A table of its own with two colours, so index 1 means (200, 100, 50) in this frame and red
    // in frame 0.
    frames[1].localColors = {9, 9, 9, 200, 100, 50};
    frames[1].transparent = 0;
    frames[1].disposal = 2;
    frames[1].delayCs = 300;
    frames[2].width = 3;
    frames[2].height = 10;
    // Ten interlaced rows are stored in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    frames[2].interlace = true;
    // Each row is filled with its own number modulo 4, so rows left in stored order would show in
    // the comparison.
    for (int i = 0; i < 30; ++i)
        frames[2].indices.push_back(uint8_t(i / 3 % 4));
    // Without a graphic control extension the frame must read as delay 0 and transparent index -1.
    frames[2].gce = false;
    TJvGIFImage gif;
    // The last two arguments are the loop count 0 and the background index 2, the green of the
    // global palette.
    Load(gif, MakeGif(4, 10, global, frames, 0, 2));
    ASSERT_EQ(gif.Count(), 3);
    EXPECT_EQ(gif.Width(), 4);
    EXPECT_EQ(gif.Height(), 10);
    EXPECT_EQ(gif.LoopCount(), 0);
    EXPECT_EQ(gif.FrameIndex(), 0);
    EXPECT_EQ(gif.BackgroundColor(), 0x00FF00u); // green as 0x00BBGGRR
    // Transparent() speaks for the whole image and is true because of frame 1. TransparentColor()
    // follows the current frame, 0 after loading, which has no such colour; it changes once frame
    // 1 is selected below.
    EXPECT_TRUE(gif.Transparent());
    EXPECT_EQ(gif.TransparentColor(), TJvGIFImage::NoColor);

    const TJvGIFFrame& f0 = gif.Frames(0);
    EXPECT_EQ(f0.Delay, 70);
    EXPECT_EQ(f0.Disposal, 1);
    EXPECT_EQ(f0.Indices, frames[0].indices);
    EXPECT_EQ(f0.IndexColor(1), 0xFFFF0000u);

    const TJvGIFFrame& f1 = gif.Frames(1);
    EXPECT_EQ(f1.Left, 1);
    EXPECT_EQ(f1.Top, 1);
    EXPECT_EQ(f1.Delay, 3000);
    EXPECT_EQ(f1.Disposal, 2);
    EXPECT_TRUE(f1.HasLocalColors);
    EXPECT_EQ(f1.TransparentColor(), 0x090909u);
    gif.SetFrameIndex(1);
    EXPECT_EQ(gif.TransparentColor(), 0x090909u);
    TBitmap32 bmp;
    f1.ToBitmap32(bmp);
    // ToBitmap32 gives the frame in its own coordinates: (0, 0) here is (1, 1) on the screen.
    EXPECT_EQ(bmp.Pixel(0, 0), 0x00090909u);
    EXPECT_EQ(bmp.Pixel(1, 0), 0xFFC86432u);

    const TJvGIFFrame& f2 = gif.Frames(2);
    EXPECT_TRUE(f2.Interlaced);
    EXPECT_EQ(f2.Indices, frames[2].indices); // de-interlaced back into row order
    EXPECT_EQ(f2.Delay, 0);
    EXPECT_EQ(f2.TransparentIndex, -1);

    // Composition: frame 1 over frame 0 leaves its transparent pixels out.
    TBitmap32 screen(4, 10);
    // Order matters, as each frame is drawn over what is already there. Frame 0 has index 5 at (1,
    // 1), which is 2, green; frame 1 has its transparent index there and lets it show through.
    gif.Frames(0).DrawTo(screen, false);
    gif.Frames(1).DrawTo(screen, true);
    EXPECT_EQ(screen.Pixel(1, 1), 0xFF00FF00u); // frame 0's green under a transparent pixel
    EXPECT_EQ(screen.Pixel(2, 1), 0xFFC86432u);
    // An index past the end selects the last frame and raises nothing.
    gif.SetFrameIndex(99);
    EXPECT_EQ(gif.FrameIndex(), 2);

    // Save gives the file back; a copy is independent.
    auto copy = gif.Clone();
    // Selecting a frame and drawing do not change what is saved; the copy gives the same bytes as
    // the source file.
    EXPECT_EQ(Save(*copy), MakeGif(4, 10, global, frames, 0, 2));
}

// Damage is handled less strictly than in the PNG decoder: whole frames read before the fault are
// kept, and an exception is left for files that give no frame.
TEST(GifDecoder, MalformedFilesRaiseOrKeepWholeFrames)
{
    std::vector<GifFrame> frames(2);
    for (auto& f : frames) {
        f.width = 20;
        f.height = 20;
        f.indices.assign(400, 1);
    }
    const Bytes good = MakeGif(20, 20, {0, 0, 0, 255, 255, 255}, frames);
    // A cut inside the first frame fails; after whole frames the frames read so far stay.
    for (size_t n = 0; n < good.size(); ++n) {
        TJvGIFImage gif;
        try {
            Load(gif, Bytes(good.begin(), good.begin() + long(n)));
            // A cut file that loads must hold at least one frame; one that raises must leave
            // neither frames nor a size. No cut may end between the two.
            EXPECT_GE(gif.Count(), 1) << n;
        } catch (const EInvalidGraphic&) {
            EXPECT_TRUE(gif.Empty());
            EXPECT_EQ(gif.Count(), 0);
        }
    }
    for (size_t i = 0; i < good.size(); ++i) {
        // One byte differs from the good file in each round. Loading and raising EInvalidGraphic
        // are both accepted here.
        Bytes bad = good;
        bad[i] ^= 0xA5;
        TJvGIFImage gif;
        try {
            Load(gif, bad);
        } catch (const EInvalidGraphic&) {
        }
    }
    // Broken LZW codes end the frame early with the pixels so far; no failure.
    Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                  0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0xFF, 0xFF, 0, 0x3B};
    TJvGIFImage gif;
    Load(gif, junk);
    // The frame still has all four indices for its 2 × 2 pixels; those the data did not supply are
    // 0.
    EXPECT_EQ(gif.Frames(0).Indices, Bytes({0, 0, 0, 0}));
    // A frame far too large for memory is refused before decoding.
    Bytes huge = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                  0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 8, 0, 0x3B};
    // Both sides are 65535, more than four thousand million pixels claimed by a file of a few
    // dozen bytes.
    EXPECT_THROW(Load(gif, huge), EInvalidGraphic);
    EXPECT_THROW(Load(gif, Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}),
                 EInvalidGraphic); // code size 0
    EXPECT_THROW(Load(gif, Bytes{'G', 'I', 'F', '8', '7'}), EInvalidGraphic);
    // A GIF of no frames has its size and no current frame.
    Load(gif, MakeGif(3, 2, {}, {}));
    // Empty() and Count() differ here: the image has a size, so it is not empty, yet FrameIndex is
    // -1 and Frames must not be asked for one. The load also shows that the object is usable after
    // the failures above.
    EXPECT_FALSE(gif.Empty());
    EXPECT_EQ(gif.Count(), 0);
    EXPECT_EQ(gif.FrameIndex(), -1);
    EXPECT_EQ(gif.TransparentColor(), TJvGIFImage::NoColor);
}

namespace {

// A 32-bit alpha icon image 4 × 2 and its AND mask, rows bottom first.
Bytes AlphaIconImage()
{
    // Pixels are blue, green, red, alpha: blue is the column, green the row, and alpha runs 0, 60,
    // 120, 180 across. Each position is distinct, so a swapped row or channel would show.
    Bytes bits;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            bits.insert(bits.end(), {uint8_t(x), uint8_t(y), 200, uint8_t(x * 60)});
    // One bit per pixel, each row padded to four bytes. 0x80 marks column 0 of the first stored
    // row, 0x10 column 3 of the second.
    Bytes mask = {0x80, 0, 0, 0, 0x10, 0, 0, 0};
    return BmpIconImage(4, 2, 32, bits, mask);
}

} // namespace

TEST(IconParser, BitmapAndPngImagesFromFilesAndResources)
{
    // 8-bit image 3 × 2 with a palette of 256 entries (two used)
    Bytes palette(256 * 4, 0);
    // Entry 1 starts at byte 4; entries are blue, green, red and an unused byte.
    palette[4] = 10, palette[5] = 20, palette[6] = 30;
    // Three indices and a padding byte per row, since bitmap rows are rounded up to four bytes.
    Bytes bits8 = {1, 0, 1, 0, 0, 1, 0, 0};
    Bytes mask8 = {0x20, 0, 0, 0, 0x40, 0, 0, 0};
    PngSpec ps;
    ps.width = 40;
    ps.height = 30;
    ps.colorType = 6;
    ps.samples.assign(40 * 30 * 4, 77);
    const Bytes pngData = MakePng(ps);
    const Bytes ico = MakeIco({{4, 2, 32, AlphaIconImage()}, {3, 2, 8, BmpIconImage(3, 2, 8, bits8, mask8, palette)},
                               {40, 30, 32, pngData}});
    TKIcon icon;
    Load(icon, ico);
    ASSERT_EQ(icon.IconCount(), 3);
    // The icon as a whole reports the size of its 40 × 30 image, which is also the largest.
    EXPECT_EQ(icon.Width(), 40);
    EXPECT_EQ(icon.Height(), 30);

    const TKIconImage& a = icon.Images(0);
    EXPECT_EQ(a.Width, 4);
    EXPECT_EQ(a.Height, 2);
    EXPECT_EQ(a.Bpp, 32);
    EXPECT_FALSE(a.IsPNG);
    // Must hold before the indexing below: 4 × 2 pixels of four bytes are 32.
    ASSERT_EQ(a.ColorBits.size(), 32u);
    EXPECT_EQ(a.ColorBits[4 * 5 + 0], 1);   // bottom-first row 1, x 1: blue = x
    EXPECT_EQ(a.ColorBits[4 * 5 + 1], 1);   // green = row
    EXPECT_EQ(a.ColorBits[4 * 5 + 3], 60);  // alpha
    EXPECT_EQ(a.MaskRowBytes(), 4u);
    EXPECT_EQ(a.MaskBits, Bytes({0x80, 0, 0, 0, 0x10, 0, 0, 0}));

    const TKIconImage& b = icon.Images(1);
    EXPECT_EQ(b.Bpp, 8);
    // Palette images are widened to four bytes per pixel on loading, so callers see one layout
    // whatever the depth in the file.
    EXPECT_EQ(b.ColorBits[0], 10); // index 1: blue 10, green 20, red 30
    EXPECT_EQ(b.ColorBits[1], 20);
    EXPECT_EQ(b.ColorBits[2], 30);
    EXPECT_EQ(b.ColorBits[4], 0); // index 0
    // Pixel 4 is 1 × 3 + 1: the widened rows follow each other directly, and the padding byte of
    // the source is gone.
    EXPECT_EQ(b.ColorBits[4 * 4 + 2], 30); // second row, x 1: index 1
    EXPECT_EQ(b.ColorBits[4 * 5 + 2], 0);  // second row, x 2: index 0

    const TKIconImage& c = icon.Images(2);
    EXPECT_TRUE(c.IsPNG);
    ASSERT_TRUE(c.PNG);
    EXPECT_EQ(c.PNG->Width(), 40);
    EXPECT_EQ(c.Bpp, 32);

    // Saved again and read back: the same images.
    TKIcon again;
    Load(again, Save(icon));
    ASSERT_EQ(again.IconCount(), 3);
    EXPECT_EQ(again.Images(0).ColorBits, a.ColorBits);
    // Data keeps the PNG as it stood in the icon, so saving writes the same bytes and does not
    // encode again.
    EXPECT_EQ(again.Images(2).Data, pngData);

    // The same images as RT_GROUP_ICON / RT_ICON resources.
    Bytes group;
    // The group header has three 16-bit fields: reserved 0, type 1 for icons and the number of
    // images.
    LE16(group, 0);
    LE16(group, 1);
    LE16(group, 2);
    // A group entry is like one in an icon file, but ends in a 16-bit resource id where the file
    // has a 32-bit offset. The pixels are therefore fetched by id through lookup.
    group.insert(group.end(), {4, 2, 0, 0, 1, 0, 32, 0});
    LE32(group, uint32_t(AlphaIconImage().size()));
    LE16(group, 7);
    group.insert(group.end(), {40, 30, 0, 0, 1, 0, 32, 0});
    LE32(group, uint32_t(pngData.size()));
    LE16(group, 9);
    // Stands in for the resource section: fills data and returns true for the ids 7 and 9, and
    // returns false for others.
    auto lookup = [&](uint16_t id, std::vector<uint8_t>& data) {
        if (id == 7)
            data = AlphaIconImage();
        else if (id == 9)
            data = pngData;
        else
            return false;
        return true;
    };
    TKIcon res;
    res.LoadFromResourceData(group.data(), group.size(), lookup);
    ASSERT_EQ(res.IconCount(), 2);
    EXPECT_EQ(res.Images(0).ColorBits, a.ColorBits);
    EXPECT_TRUE(res.Images(1).IsPNG);
    // The id is the last field, low byte first, so this turns the second entry's 9 into 8.
    group[group.size() - 2] = 8; // an id that is not there
    EXPECT_THROW(res.LoadFromResourceData(group.data(), group.size(), lookup), EInvalidGraphic);
    // The two images loaded before are gone as well: a failed load does not fall back to the
    // former content.
    EXPECT_TRUE(res.Empty());
    // Five bytes are less than the six of the group header.
    EXPECT_THROW(res.LoadFromResourceData(group.data(), 5, lookup), EInvalidGraphic);

    // Every truncation and flipped byte raises or loads; never a crash.
    for (size_t n = 0; n < ico.size(); ++n) {
        TKIcon t;
        try {
            Load(t, Bytes(ico.begin(), ico.begin() + long(n)));
        } catch (const EInvalidGraphic&) {
            // A failed load must not leave part of the images behind.
            EXPECT_TRUE(t.Empty());
        }
    }
    // Every third byte is enough here, as the file is large; inverting all eight bits gives the
    // strongest change.
    for (size_t i = 0; i < ico.size(); i += 3) {
        Bytes bad = ico;
        bad[i] ^= 0xFF;
        TKIcon t;
        try {
            Load(t, bad);
        } catch (const EInvalidGraphic&) {
        }
    }
    // An image pointing past the file's end, and an absurd size
    Bytes outside = MakeIco({{4, 2, 32, AlphaIconImage()}});
    // The entry starts after the 6-byte header and has its data offset at byte 12; the low byte of
    // that offset is raised.
    outside[6 + 12] = 0xF0;
    EXPECT_THROW(Load(icon, outside), EInvalidGraphic);
    // The directory says 4 × 2, but the bitmap header claims a width of 100000 with no pixel data
    // behind it.
    Bytes big = MakeIco({{4, 2, 32, BmpIconImage(100000, 2, 32, {}, {})}});
    EXPECT_THROW(Load(icon, big), EInvalidGraphic);
}

TEST(Bitmap32, SizeBlendResampleAndGrey)
{
    TBitmap32 b;
    int changes = 0;
    b.OnChange = [&](TBitmap32*) { ++changes; };
    b.SetSize(3, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.Pixel(2, 1), 0u);
    // A resize between BeginUpdate and EndUpdate sends no notification, and EndUpdate does not
    // send one afterwards: the count stays at 1.
    b.BeginUpdate();
    b.SetSize(4, 4);
    b.EndUpdate();
    EXPECT_EQ(changes, 1);
    // A negative side counts as 0 and leaves the bitmap empty, without an exception.
    b.SetSize(-3, 5);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    // Ten thousand million pixels of four bytes would be 40 GB, so the size is refused with an
    // exception.
    EXPECT_THROW(b.SetSize(100000, 100000), EOutOfMemory);

    // Blending: half-transparent red over opaque blue; transparent source leaves the target.
    EXPECT_EQ(BlendColor32(0x80FF0000, 0xFF0000FF), 0xFF80007Fu);
    // With alpha 128, as in the check above, red gets 128 (0x80) and blue keeps 127 (0x7F). Alpha
    // 0 must return the target unchanged, with no rounding loss.
    EXPECT_EQ(BlendColor32(0x00FF0000, 0xFF0000FF), 0xFF0000FFu);
    // The third argument scales the source alpha: 255 becomes 127, so green is 0x7F and blue keeps
    // 0x80.
    EXPECT_EQ(BlendColor32(0xFF00FF00, 0xFF0000FF, 127), 0xFF007F80u);
    // Over an empty target the source comes through with its own colour and alpha; red is not
    // darkened towards the target's black.
    EXPECT_EQ(BlendColor32(0x80FF0000, 0x00000000), 0x80FF0000u);

    TBitmap32 src(2, 2), dst(8, 8);
    src.Clear(0x80FF0000);
    // Blending and resampling are settings of the source bitmap, not of the target or the call.
    src.DrawMode = dmBlend;
    src.Resampler = rkLinear;
    dst.Clear(0xFF0000FF);
    // The right and bottom edges are exclusive, so the rectangle covers 2 to 5: (5, 5) is painted
    // and (6, 6) is not.
    src.DrawTo(dst, TRect32{2, 2, 6, 6}); // upscaled, uniform colour stays uniform
    EXPECT_EQ(dst.Pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(dst.Pixel(2, 2), 0xFF80007Fu);
    EXPECT_EQ(dst.Pixel(5, 5), 0xFF80007Fu);
    EXPECT_EQ(dst.Pixel(6, 6), 0xFF0000FFu);
    // Tiles beyond the target are cut, not squeezed.
    TBitmap32 ramp(4, 1);
    for (int x = 0; x < 4; ++x)
        ramp.SetPixel(x, 0, Gray32(uint8_t(x * 80)));
    TBitmap32 small(2, 1);
    // Placed at column 1, only the ramp's first pixel falls on the target; column 0 keeps its
    // initial 0.
    ramp.DrawTo(small, 1, 0);
    EXPECT_EQ(small.Pixel(0, 0), 0u);
    EXPECT_EQ(small.Pixel(1, 0), Gray32(0));
    // The rectangle is as wide as the ramp, so there is no scaling. Two columns lie left of the
    // target, and the ones that remain show ramp pixels 2 and 3, 160 and 240.
    ramp.DrawTo(small, TRect32{-2, 0, 2, 1});
    EXPECT_EQ(small.Pixel(0, 0), Gray32(160));
    EXPECT_EQ(small.Pixel(1, 0), Gray32(240));
    // Linear halving averages neighbours.
    TBitmap32 two(2, 1);
    two.SetPixel(0, 0, Gray32(0));
    two.SetPixel(1, 0, Gray32(200));
    TBitmap32 one(1, 1);
    two.Resampler = rkLinear;
    two.DrawTo(one, TRect32{0, 0, 1, 1});
    // (0 + 200) / 2 = 100; taking the nearest pixel would give 0 or 200.
    EXPECT_EQ(one.Pixel(0, 0), Gray32(100));
    // Nothing happens for empty rectangles.
    src.DrawTo(dst, TRect32{3, 3, 3, 9});
    TBitmap32 none;
    // Neither this call nor the one with the zero-width rectangle has a check: they must simply
    // return.
    none.DrawTo(dst, TRect32{0, 0, 4, 4});

    TBitmap32 grey(1, 2);
    grey.SetPixel(0, 0, 0x40FF8000);
    grey.SetPixel(0, 1, 0xFFFFFFFF);
    // Source and target are the same bitmap, so the conversion has to work in place. With true the
    // alpha of 0x40 is kept.
    ColorToGrayscale(grey, grey, true);
    EXPECT_EQ(grey.Pixel(0, 0), Gray32(Intensity(0xFF8000), 0x40));
    EXPECT_EQ(grey.Pixel(0, 1), 0xFFFFFFFFu);
    // Fixed-point weights over 256: 15555 + 22272 = 37827, shifted right by 8 is 147. The shift
    // rounds down, yet white above must still come out as 255.
    EXPECT_EQ(Intensity(0xFF8000), (255 * 61 + 128 * 174) >> 8);
}
