// PNG and GIF image objects to 32-bit bitmaps and back, over small files the tests write themselves.
#include "imaging/GR32_LoadGIF.h"
#include "imaging/GR32_LoadPNG.h"
#include "imaging/GR32_ToPNG.h"
#include "imaging/tests/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <iterator>
#include <random>
#include <sstream>

using namespace testimg;

namespace {

// Works for an image type with a LoadFromStream member. The stream is built over the caller's
// bytes and lives for this one call; whatever LoadFromStream throws passes through to the test.
template <class T>
void Load(T& image, const Bytes& file)
{
    TCustomMemoryStream stream(file.data(), int64_t(file.size()));
    image.LoadFromStream(stream);
}

// Runs the whole path of a test image: the description is encoded as a PNG, decoded into a
// TPNGObject and converted to a bitmap. The size checks are EXPECT because an ASSERT cannot stand
// in a function that returns a value, so a caller must check the length of the result before
// indexing it.
std::vector<TColor32> Convert(const PngSpec& spec)
{
    TPNGObject png;
    Load(png, MakePng(spec));
    TBitmap32 bmp;
    PNGToBitmap32(&png, &bmp);
    EXPECT_EQ(bmp.Width(), spec.width);
    EXPECT_EQ(bmp.Height(), spec.height);
    // The pixels are copied out row after row, since the bitmap is destroyed on return; pixel (x,
    // y) lands at y * width + x.
    return std::vector<TColor32>(bmp.Bits(), bmp.Bits() + size_t(bmp.Width()) * size_t(bmp.Height()));
}

// samples holds one number per channel, pixel after pixel, so an RGB image of 2 × 1 needs six.
// Palette, tRNS, gamma and interlace keep the defaults of PngSpec and are set by the tests that
// need them.
PngSpec Spec(int w, int h, int colorType, int depth, std::vector<uint16_t> samples)
{
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colorType = colorType;
    s.depth = depth;
    s.samples = std::move(samples);
    return s;
}

// Raises the level to 1 / (fileGamma × 2.2) on a scale of 0 to 1. With 128 and gamma 1.0 that is
// 0.502 ^ 0.4545 = 0.731, times 255 is 186.4, so 186. 0 and 255 map to themselves, so the result
// stays within a byte.
uint8_t GammaOf(uint8_t v, double fileGamma)
{
    return uint8_t(std::lround(std::pow(v / 255.0, 1.0 / (fileGamma * 2.2)) * 255.0));
}

} // namespace

// The cases of a table: a small image, its chunks and the pixels it must give.
TEST(PNGToBitmap32, PixelTable)
{
    // pixels lists the wanted values row by row as 0xAARRGGBB; name appears in the trace of a
    // failure.
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<TColor32> pixels;
    };
    // Takes the spec by value and returns the changed copy, which lets a table row add chunks
    // inside one expression.
    auto with = [](PngSpec s, Bytes plte, Bytes trns, Bytes gama = {}) {
        s.plte = std::move(plte);
        s.trns = std::move(trns);
        s.gama = std::move(gama);
        return s;
    };
    // The gAMA chunk stores gamma times 100000 as a big-endian number: 0x000186A0 is 100000, so
    // 1.0.
    const Bytes gamma1 = {0, 0x01, 0x86, 0xA0};
    // tRNS means two things here. For grey and RGB it is a key of 16-bit samples, compared with
    // the whole stored sample: 0x0102 matches no 2-bit level although its low byte is 2. For a
    // palette it is one alpha per entry, and entries past its end are opaque. A matching pixel
    // gets alpha 0 but keeps its colour. With gamma 1.0 the level 0x80 becomes 0xBA in RGB and
    // palette colours, while grey stays as stored.
    const std::vector<Case> cases = {
        {"grey 1 bit", Spec(3, 1, 0, 1, {0, 1, 0}), {0xFF000000, 0xFFFFFFFF, 0xFF000000}},
        {"grey 2 bits 0 2 3 (0xAB step)", Spec(4, 1, 0, 2, {0, 2, 3, 1}), {0xFF000000, 0xFFABABAB, 0xFFFFFFFF, 0xFF555555}},
        {"grey 4 bits, 3 wide: third pixel from the second byte", Spec(3, 2, 0, 4, {1, 2, 15, 0, 4, 10}),
         {0xFF111111, 0xFF222222, 0xFFFFFFFF, 0xFF000000, 0xFF444444, 0xFFAAAAAA}},
        {"grey 4 × 2 gives exactly 8 pixels", Spec(4, 2, 0, 8, {0, 1, 2, 3, 4, 5, 6, 255}),
         {0xFF000000, 0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404, 0xFF050505, 0xFF060606, 0xFFFFFFFF}},
        {"grey 16 bits: high byte", Spec(2, 1, 0, 16, {0x1234, 0xFF00}), {0xFF121212, 0xFFFFFFFF}},
        {"grey 1 bit, tRNS 1: white transparent", with(Spec(2, 1, 0, 1, {1, 0}), {}, Be16({1})), {0x00FFFFFF, 0xFF000000}},
        {"grey 2 bits, tRNS 2", with(Spec(3, 1, 0, 2, {2, 1, 2}), {}, Be16({2})), {0x00ABABAB, 0xFF555555, 0x00ABABAB}},
        {"grey 2 bits, tRNS 0x0102 past the range: no pixel matches", with(Spec(2, 1, 0, 2, {2, 1}), {}, Be16({0x0102})),
         {0xFFABABAB, 0xFF555555}},
        {"grey 8 bits, tRNS 100", with(Spec(3, 1, 0, 8, {100, 101, 100}), {}, Be16({100})), {0x00646464, 0xFF656565, 0x00646464}},
        {"grey 8 bits, tRNS 0x0164 compares the whole sample", with(Spec(1, 1, 0, 8, {0x64}), {}, Be16({0x0164})), {0xFF646464}},
        {"grey 8 bits with gamma: raw level compared, level shown as stored",
         with(Spec(2, 1, 0, 8, {128, 129}), {}, Be16({128}), gamma1), {0x00808080, 0xFF818181}},
        {"grey 16 bits, tRNS equals the whole sample; one higher stays opaque",
         with(Spec(3, 1, 0, 16, {0xABCD, 0xABCE, 0xAB00}), {}, Be16({0xABCD})), {0x00ABABAB, 0xFFABABAB, 0xFFABABAB}},
        {"grey+alpha 8", Spec(2, 1, 4, 8, {10, 0, 200, 128}), {0x000A0A0A, 0x80C8C8C8}},
        {"grey+alpha 16", Spec(1, 1, 4, 16, {0x1122, 0x3344}), {0x33111111}},
        {"RGB 8 without tRNS is opaque", Spec(2, 1, 2, 8, {1, 2, 3, 250, 251, 252}), {0xFF010203, 0xFFFAFBFC}},
        {"RGB 16: high bytes", Spec(1, 1, 2, 16, {0x1011, 0x2022, 0x3033}), {0xFF102030}},
        {"RGBA 8: (10, 20, 30, 40)", Spec(1, 1, 6, 8, {10, 20, 30, 40}), {0x280A141E}},
        {"RGBA 16", Spec(1, 1, 6, 16, {0x1000, 0x2000, 0x3000, 0x8080}), {0x80102030}},
        {"RGB 8 with tRNS", with(Spec(3, 1, 2, 8, {1, 2, 3, 1, 2, 4, 1, 2, 3}), {}, Be16({1, 2, 3})),
         {0x00010203, 0xFF010204, 0x00010203}},
        {"RGB 16 with tRNS: whole samples", with(Spec(2, 1, 2, 16, {0x0101, 0x0202, 0x0303, 0x0101, 0x0202, 0x0304}), {}, Be16({0x0101, 0x0202, 0x0303})),
         {0x00010203, 0xFF010203}},
        {"RGB 16 with tRNS and gamma: the key is corrected like the rows",
         with(Spec(2, 1, 2, 16, {0x8001, 0x0002, 0xFF03, 0x8001, 0x0002, 0xFF04}), {}, Be16({0x8001, 0x0002, 0xFF03}), gamma1),
         {0x00BA00FF, 0xFFBA00FF}},
        {"RGB 8 with tRNS and gamma", with(Spec(2, 1, 2, 8, {128, 0, 255, 128, 1, 255}), {}, Be16({128, 0, 255}), gamma1),
         {0x00BA00FF, 0xFFBA15FF}},
        {"RGB 8 with gamma 1.0", with(Spec(1, 1, 2, 8, {0, 128, 255}), {}, {}, gamma1), {0xFF00BAFF}},
        {"palette 1 bit", with(Spec(3, 1, 3, 1, {1, 0, 1}), {1, 2, 3, 4, 5, 6}, {}), {0xFF040506, 0xFF010203, 0xFF040506}},
        {"palette 4 bits: index 7 past a two-entry palette is black", with(Spec(3, 1, 3, 4, {0, 7, 1}), {1, 2, 3, 4, 5, 6}, {}),
         {0xFF010203, 0xFF000000, 0xFF040506}},
        {"palette 2 bits", with(Spec(5, 1, 3, 2, {3, 2, 1, 0, 3}), {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, {}),
         {0xFF030303, 0xFF020202, 0xFF010101, 0xFF000000, 0xFF030303}},
        {"palette 8 with gamma", with(Spec(1, 1, 3, 8, {0}), {128, 0, 255}, {}, gamma1), {0xFFBA00FF}},
        {"palette, one entry alpha 0: only that entry, not every entry of its colour",
         with(Spec(3, 1, 3, 8, {0, 1, 2}), {255, 0, 0, 255, 0, 0, 0, 0, 255}, {0}), {0x00FF0000, 0xFFFF0000, 0xFF0000FF}},
        {"palette, one entry alpha 128: that alpha, black entries stay opaque",
         with(Spec(3, 1, 3, 8, {0, 1, 2}), {0, 0, 0, 9, 9, 9, 0, 0, 0}, {255, 128}), {0xFF000000, 0x80090909, 0xFF000000}},
        {"palette, alphas 0, 128, 255 per entry", with(Spec(4, 1, 3, 8, {0, 1, 2, 3}), {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {0, 128, 255}),
         {0x00010101, 0x80020202, 0xFF030303, 0xFF040404}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Interlacing changes the order of pixels in the file and not the picture, so both runs
        // share the same wanted pixels.
        for (bool interlace : {false, true}) {
            PngSpec s = c.spec;
            s.interlace = interlace;
            const auto pixels = Convert(s);
            // Must stop here on a mismatch, because the loop below uses one index for both
            // vectors.
            ASSERT_EQ(pixels.size(), c.pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i)
                EXPECT_EQ(pixels[i], c.pixels[i]) << "pixel " << i << std::hex << " got 0x" << pixels[i] << " want 0x" << c.pixels[i];
        }
    }
}

// Every colour type and depth on random images (interlaced and not), against a model of the tables.
TEST(PNGToBitmap32, EveryKindAgainstModel)
{
    struct Kind {
        int colorType, depth;
    };
    // The fifteen pairs of colour type and bit depth that the PNG standard allows.
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                          {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // A fixed seed gives the same images on each run. The numbers are reduced with % and not with
    // a distribution class, whose results may differ between standard libraries.
    std::mt19937 rng(11);
    for (const Kind& k : kinds)
        for (bool gamma : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << k.colorType << " depth " << k.depth << (gamma ? " gamma 0.8" : ""));
            // A width of 13 makes packed rows end inside a byte: 13 pixels take 13, 26 or 52 bits
            // at depths 1, 2 and 4, so the padding at the end of a row is exercised too.
            const int w = 13, h = 5, ch = Channels(k.colorType);
            const unsigned range = k.depth == 16 ? 65536u : 1u << k.depth;
            PngSpec s = Spec(w, h, k.colorType, k.depth, {});
            for (int i = 0; i < w * h * ch; ++i)
                s.samples.push_back(uint16_t(rng() % range));
            if (gamma)
                s.gama = {0, 0x01, 0x38, 0x80}; // 0.8
            std::vector<std::array<uint8_t, 3>> palette;
            // Depth 1 gets one entry and depth 8 gets 255, so index range - 1 has no colour. The
            // file holds the uncorrected colours; the model applies gamma when it looks them up.
            if (k.colorType == 3)
                for (int i = 0; i < int(range) - 1; ++i) { // one index short: that one draws black
                    std::array<uint8_t, 3> e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                    palette.push_back(e);
                    s.plte.insert(s.plte.end(), e.begin(), e.end());
                }
            // One flag drives both gamma and interlacing, so a failure traced as "gamma 0.8" is an
            // interlaced image as well.
            s.interlace = gamma;
            const auto pixels = Convert(s);
            // Used for RGB and palette colours alone. Grey levels and alpha go into the wanted
            // value uncorrected, which is the rule the converter must keep.
            auto g = [&](uint8_t v) { return gamma ? GammaOf(v, 0.8) : v; };
            for (int i = 0; i < w * h; ++i) {
                // Points at the first of the ch samples of pixel i.
                const uint16_t* in = &s.samples[size_t(i) * ch];
                auto hi = [&](uint16_t v) { return uint8_t(k.depth == 16 ? v >> 8 : v); };
                TColor32 want = 0;
                switch (k.colorType) {
                case 0: {
                    // Spreads a low depth over 0 to 255: a 4-bit 10 gives 10 * 255 / 15 = 170, a
                    // 1-bit 1 gives 255.
                    uint8_t level = k.depth < 8 ? uint8_t(in[0] * 255 / (range - 1)) : hi(in[0]);
                    // Even spreading would give 2 * 255 / 3 = 170 (0xAA), but the converter's
                    // 2-bit table has 0xAB for this level.
                    if (k.depth == 2 && in[0] == 2)
                        level = 0xAB;
                    want = Gray32(level);
                    break;
                }
                case 4: want = Gray32(hi(in[0]), hi(in[1])); break;
                case 2: want = Color32(g(hi(in[0])), g(hi(in[1])), g(hi(in[2]))); break;
                case 6: want = Color32(g(hi(in[0])), g(hi(in[1])), g(hi(in[2])), hi(in[3])); break;
                case 3:
                    // The one index that fails the test is range - 1, which was left without an
                    // entry; it must come out as opaque black.
                    want = in[0] < palette.size() ? Color32(g(palette[in[0]][0]), g(palette[in[0]][1]), g(palette[in[0]][2]))
                                                  : 0xFF000000;
                    break;
                }
                // ASSERT leaves the whole test at the first wrong pixel, so the kinds after it do
                // not run.
                ASSERT_EQ(pixels[size_t(i)], want) << "pixel " << i;
            }
        }
}

// Covers the three ways a conversion can have nothing to do: an object never loaded, a null source
// and a null target.
TEST(PNGToBitmap32, AbsentOrEmptyArgumentsChangeNothing)
{
    TBitmap32 bmp(2, 3);
    bmp.SetPixel(1, 2, 0x12345678);
    int changes = 0;
    // Set after the marker pixel is written, so the counter sees what the conversions do and
    // nothing earlier.
    bmp.OnChange = [&](TBitmap32*) { ++changes; };
    TPNGObject empty;
    PNGToBitmap32(&empty, &bmp);
    PNGToBitmap32(nullptr, &bmp);
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.Height(), 3);
    EXPECT_EQ(bmp.Pixel(1, 2), 0x12345678u);
    TPNGObject png;
    Load(png, MakePng(Spec(1, 1, 0, 8, {5})));
    // Has no check of its own: returning without a crash is the requirement.
    PNGToBitmap32(&png, nullptr);
    // A conversion sends no change notification and leaves updates as they were.
    PNGToBitmap32(&png, &bmp);
    // The bitmap went from 2 × 3 to 1 × 1 without OnChange being called, so code that repaints on
    // OnChange has to be told in another way. An UpdateCount of 0 shows that any BeginUpdate was
    // matched by an EndUpdate.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bmp.UpdateCount(), 0);
    EXPECT_EQ(bmp.Pixel(0, 0), 0xFF050505u);
}

namespace {

// Loads a GIF, makes the given frame the current one and converts that. The converter takes no
// frame number; it works from the image's current frame.
TBitmap32 FromGif(const Bytes& file, int frame = 0)
{
    TJvGIFImage gif;
    Load(gif, file);
    // A GIF without frames has no index to select and is converted as it is.
    if (gif.Count())
        gif.SetFrameIndex(frame);
    TBitmap32 bmp;
    GIFToBitmap32(&gif, &bmp);
    return bmp;
}

} // namespace

TEST(GIFToBitmap32, TransparencyAndFrames)
{
    // Indices 0 and 2 hold the same red on purpose: they tell transparency by colour from
    // transparency by index.
    const Bytes colors = {255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255}; // red, green, red again, blue
    GifFrame f;
    f.width = 4;
    f.height = 1;
    f.indices = {0, 1, 2, 3};
    f.transparent = 0;
    // The transparent colour is pure red: index 0 and the red of index 2 both become transparent.
    TBitmap32 bmp = FromGif(MakeGif(4, 1, colors, {f}));
    ASSERT_EQ(bmp.Width(), 4);
    // Transparent pixels keep their red and lose only the alpha.
    EXPECT_EQ(bmp.Pixel(0, 0), 0x00FF0000u);
    EXPECT_EQ(bmp.Pixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(bmp.Pixel(2, 0), 0x00FF0000u);
    EXPECT_EQ(bmp.Pixel(3, 0), 0xFF0000FFu);

    // Without a transparent colour every pixel is opaque; the uncovered screen is black.
    GifFrame small;
    // The frame covers columns 1 and 2 of the first row in a screen of 4 × 2; the other six pixels
    // belong to no frame.
    small.left = 1;
    small.width = 2;
    small.height = 1;
    small.indices = {3, 1};
    bmp = FromGif(MakeGif(4, 2, colors, {small}));
    ASSERT_EQ(bmp.Width(), 4);
    ASSERT_EQ(bmp.Height(), 2);
    EXPECT_EQ(bmp.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(bmp.Pixel(1, 0), 0xFF0000FFu);
    EXPECT_EQ(bmp.Pixel(2, 0), 0xFF00FF00u);
    EXPECT_EQ(bmp.Pixel(3, 1), 0xFF000000u);

    // A transparent frame smaller than the screen: the uncovered screen is transparent too.
    small.transparent = 3;
    // Frame 1 is converted by itself, without frame 0 beneath it: at (1, 0) frame 0 has an opaque
    // green, yet the result is the transparent blue of index 3. Uncovered pixels take that same
    // colour with alpha 0.
    bmp = FromGif(MakeGif(4, 2, colors, {f, small}), 1);
    EXPECT_EQ(bmp.Pixel(0, 0), 0x000000FFu);
    EXPECT_EQ(bmp.Pixel(1, 0), 0x000000FFu);
    EXPECT_EQ(bmp.Pixel(2, 0), 0xFF00FF00u);

    // A GIF without frames comes out at its size, fully opaque.
    bmp = FromGif(MakeGif(3, 2, colors, {}));
    ASSERT_EQ(bmp.Width(), 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(AlphaComponent(bmp.Bits()[i]), 255);

    // Absent arguments change nothing.
    TBitmap32 keep(1, 1);
    // The marker has alpha 0 and blue 7, so clearing or filling the bitmap would show.
    keep.SetPixel(0, 0, 7);
    TJvGIFImage empty;
    GIFToBitmap32(&empty, &keep);
    GIFToBitmap32(nullptr, &keep);
    EXPECT_EQ(keep.Pixel(0, 0), 7u);
    GIFToBitmap32(&empty, nullptr);
}

TEST(Bitmap32ToPNG, PixelsAlphaAndRoundTrip)
{
    // A bitmap without pixels gives null and not an exception, so callers must test the result
    // before using it.
    TBitmap32 none;
    EXPECT_EQ(Bitmap32ToPNG(&none), nullptr);
    EXPECT_EQ(Bitmap32ToPNG(nullptr), nullptr);

    TBitmap32 bmp(3, 2);
    // Three pixels are set by hand; the round trip further down compares all six.
    bmp.SetPixel(0, 0, 0x80FF0000); // red, alpha 128
    bmp.SetPixel(1, 0, 0x00123456); // transparent keeps its colour
    bmp.SetPixel(2, 1, 0xFF0A141E);
    auto png = Bitmap32ToPNG(&bmp);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Header().ColorType, COLOR_RGBALPHA);
    EXPECT_EQ(png->Header().BitDepth, 8);
    EXPECT_EQ(png->Scanline(0)[2], 255); // red (rows are blue, green, red)
    EXPECT_EQ(png->Scanline(0)[1], 0);
    EXPECT_EQ(png->Scanline(0)[0], 0);
    // Alpha lives in a row of its own, one byte per pixel, beside the three-byte colour row.
    EXPECT_EQ(png->AlphaScanline(0)[0], 128);

    // Saved, loaded and converted back: the same pixels (no premultiplication, no gamma).
    TMemoryStream stream;
    png->SaveToStream(stream);
    // Saving leaves the position behind the written file; loading has to start from its first
    // byte.
    stream.SetPosition(0);
    TPNGObject back;
    back.LoadFromStream(stream);
    TBitmap32 again;
    PNGToBitmap32(&back, &again);
    ASSERT_EQ(again.Width(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(again.Pixel(x, y), bmp.Pixel(x, y)) << x << "," << y;

#ifndef _WIN32
    // ImageMagick (on the build machine) reads it with the same colours and alpha.
    const std::string path = testing::TempDir() + "converters_roundtrip.png";
    // The temporary ofstream is closed at the end of this statement, so the file is complete on
    // disk before the command below opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.Memory()), std::streamsize(stream.Size()));
    // The txt format prints one line per pixel as "x,y: (r,g,b,a)", at 8 bits per channel because
    // of -depth 8.
    const std::string cmd = "convert " + path + " -depth 8 txt:- 2>/dev/null";
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        pclose(p);
    }
    // popen starts a shell and succeeds even when the program is missing, so empty output is the
    // sign to skip. The checks made above still count.
    if (text.empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    EXPECT_NE(text.find("0,0: (255,0,0,128)"), std::string::npos) << text;
    EXPECT_NE(text.find("2,1: (10,20,30,255)"), std::string::npos) << text;
#endif
}

#ifndef _WIN32
namespace {

// Returns what the command writes to standard output. The exit status is dropped, so a missing
// program and one that prints nothing both give an empty string.
std::string RunCommand(const std::string& cmd)
{
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        pclose(p);
    }
    return text;
}

} // namespace

// Files written by an outside encoder (ImageMagick) convert to the pixels it reads back itself.
TEST(PNGToBitmap32, FilesOfAnOutsideEncoder)
{
    struct Case {
        const char* make; // convert arguments before the output file
        int tolerance;    // 16-bit samples: ImageMagick rounds where we take the high byte
    };
    // Exact where 8-bit samples are copied through. A 16-bit 0x12FF shows the allowed difference
    // of 1: its high byte is 0x12, but rounded to 8 bits it is 0x13.
    const Case cases[] = {
        {"-size 7x5 gradient:red-blue -depth 8 -define png:color-type=2 -interlace PNG", 0},
        {"-size 9x4 plasma:fractal -seed 3 -depth 8 -define png:color-type=3", 0},
        {"-size 6x6 gradient:red-none -depth 8 -define png:color-type=6", 0},
        {"-size 5x3 gradient:white-black -colorspace gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", 1},
        {"-size 11x7 gradient:white-black -colorspace gray -define png:color-type=0 -define png:bit-depth=2 -interlace PNG", 1}, // level 2 is 0xAB here,
        {"-size 4x9 gradient:blue-none -depth 16 -define png:color-type=6 -define png:bit-depth=16", 1},
    };
    const std::string path = testing::TempDir() + "converters_outside.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        // Without this a failed command would leave the previous case's file in place, and the
        // test would check that image again.
        std::remove(path.c_str());
        RunCommand(std::string("convert ") + c.make + " " + path + " 2>/dev/null");
        std::ifstream in(path, std::ios::binary);
        // No output file is taken as no encoder; the skip also ends the cases that follow.
        if (!in)
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        // The extra parentheses around the first argument keep the line from being parsed as a
        // function declaration. istreambuf_iterator reads raw bytes and skips no whitespace.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TPNGObject png;
        Load(png, file);
        TBitmap32 bmp;
        PNGToBitmap32(&png, &bmp);
        std::istringstream text(RunCommand("convert " + path + " -depth 8 txt:- 2>/dev/null"));
        std::string line;
        int count = 0;
        while (std::getline(text, line)) {
            // a starts at 255 because an image without alpha prints three channels; sscanf then
            // fills five values and leaves a opaque.
            int x, y, r, g, b, a = 255;
            // The listing opens with a header line that starts with #.
            if (line.empty() || line[0] == '#')
                continue;
            const int n = std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d,%d", &x, &y, &r, &g, &b, &a);
            // With fewer than five values some of the variables below would be uninitialised.
            ASSERT_GE(n, 5) << line;
            ASSERT_LT(x, bmp.Width());
            ASSERT_LT(y, bmp.Height());
            const TColor32 p = bmp.Pixel(x, y);
            EXPECT_NEAR(RedComponent(p), r, c.tolerance) << line;
            EXPECT_NEAR(GreenComponent(p), g, c.tolerance) << line;
            EXPECT_NEAR(BlueComponent(p), b, c.tolerance) << line;
            EXPECT_NEAR(AlphaComponent(p), a, c.tolerance) << line;
            ++count;
        }
        // Guards against an empty or short listing, which would otherwise pass with few or no
        // pixels compared.
        EXPECT_EQ(count, bmp.Width() * bmp.Height());
    }
}
#endif
