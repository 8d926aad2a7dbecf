// The portable halves of the gradient, hint window, image view, dialogs, path shortening and the
// window programs' path test: built and run natively and under Wine.
#include "controls/app/AppUtils.h"
#include "controls/xDialogsCore.h"
#include "controls/xGradientCore.h"
#include "controls/xHintLayout.h"
#include "controls/xImageLayout.h"
#include "controls/xSysUtils.h"
#include "imaging/tests/TestImages.h"
#include "rtl/Platform.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// A ramp holds three bytes per step in blue, green, red order with no padding, so the red of step
// 128 is byte 128 * 3 + 2 = 386.
int R(const TGradientRamp& r, int i) { return r[size_t(i) * 3 + 2]; }
int G(const TGradientRamp& r, int i) { return r[size_t(i) * 3 + 1]; }
int B(const TGradientRamp& r, int i) { return r[size_t(i) * 3]; }

} // namespace

// ---- gradient

TEST(Gradient, RampRunsFromBeginToEndTruncatingTowardZero)
{
    // Colours are written 0xBBGGRR: the low byte 0xE4 = 228 is the red end value and the high byte
    // 0xF0 = 240 the blue one.
    auto ramp = MakeGradientRamp(0xFFFFFF, 0xF0E5E4); // white to red 228, green 229, blue 240
    EXPECT_EQ(R(ramp, 0), 255);
    EXPECT_EQ(G(ramp, 0), 255);
    EXPECT_EQ(B(ramp, 0), 255);
    // The steps divide by 255, so the last one is exactly the end colour: 255 + (-27 * 255) / 255
    // = 228.
    EXPECT_EQ(R(ramp, 255), 228);
    EXPECT_EQ(G(ramp, 255), 229);
    EXPECT_EQ(B(ramp, 255), 240);
    // -27 * 128 / 255 is -13.55. Cutting it toward zero gives -13 and 242, where rounding down
    // would give -14 and 241, so this step tells the two apart.
    EXPECT_EQ(R(ramp, 128), 242); // 255 + (-27 * 128) div 255 = 255 - 13
    auto up = MakeGradientRamp(0x000000, 0x0000FF);
    // From 0 to 255 step i is just i. Dividing by 256 instead would give 127 here and 253 at step
    // 254.
    EXPECT_EQ(R(up, 128), 128);
    EXPECT_EQ(R(up, 254), 254);
}

TEST(Gradient, EveryStyleHasItsSizeAndIndicesWithinTheRamp)
{
    struct Case {
        int style, w, h;
    };
    // A sample of styles with their pattern sizes; the loop further down goes through every style
    // number below GradientStyleCount.
    const Case sizes[] = {{0, 1, 256},    {1, 256, 1},    {2, 1, 512},    {3, 512, 1},    {4, 512, 512},
                          {5, 256, 512},  {7, 512, 256},  {9, 256, 256},  {13, 362, 362}, {14, 181, 362},
                          {16, 362, 181}, {18, 181, 181}, {22, 128, 129}, {26, 129, 256}, {28, 256, 129},
                          {30, 256, 256}, {31, 256, 256}};
    for (const auto& c : sizes) {
        int w, h;
        // w and h start without a value, so a refused style has to stop the test before they are
        // compared.
        ASSERT_TRUE(GradientPatternSize(c.style, false, w, h)) << c.style;
        EXPECT_EQ(w, c.w) << c.style;
        EXPECT_EQ(h, c.h) << c.style;
    }
    // The index selects one of the ramp's 256 steps. A single pixel giving -1 or 256 would point
    // outside the ramp, so each pixel of each pattern is tried, not just the corners.
    for (int style = 0; style < GradientStyleCount; ++style) {
        int w, h;
        ASSERT_TRUE(GradientPatternSize(style, false, w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int i = GradientPatternIndex(style, x, y);
                ASSERT_TRUE(i >= 0 && i <= 255) << style << " " << x << "," << y << " -> " << i;
            }
    }
}

// Index 0 stands for the begin colour and 255 for the end colour. The points sit at the ends and
// on both sides of a middle line: style 2, 512 rows high, gives 0 at rows 255 and 256 and 255 at
// rows 0 and 511, so it mirrors about its centre.
TEST(Gradient, PatternsPutTheBeginColourWhereTheShapeSays)
{
    struct Case {
        int style, x, y, index;
    };
    // Style 13 is 362 x 362, with 0 at its centre and 255 in all four corners. Style 30 gives 1,
    // not 0, at both (127, 127) and (128, 128); a change in its rounding would show there first.
    const Case cases[] = {
        {0, 0, 0, 0},       {0, 0, 255, 255},   {1, 255, 0, 255},   {2, 0, 255, 0},     {2, 0, 256, 0},
        {2, 0, 0, 255},     {2, 0, 511, 255},   {4, 255, 256, 0},   {4, 0, 300, 255},   {6, 255, 255, 0},
        {8, 256, 255, 0},   {9, 0, 0, 0},       {12, 255, 255, 0},  {13, 180, 180, 0},  {13, 181, 180, 0},
        {13, 0, 0, 255},    {13, 361, 0, 255},  {13, 0, 361, 255},  {13, 361, 361, 255}, {18, 0, 0, 0},
        {21, 180, 180, 0},  {22, 127, 0, 0},    {22, 0, 128, 255},  {23, 127, 128, 255}, {24, 10, 10, 0},
        {25, 0, 255, 0},    {26, 128, 127, 0},  {26, 0, 0, 255},    {27, 0, 127, 0},    {28, 127, 128, 0},
        {29, 128, 0, 0},    {30, 127, 127, 1},  {30, 128, 128, 1},  {30, 0, 0, 255},    {31, 0, 128, 0},
        {31, 128, 0, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GradientPatternIndex(c.style, c.x, c.y), c.index) << "style " << c.style << " at " << c.x << "," << c.y;
}

TEST(Gradient, StylesOutsideTheTableMakeNoPatternAndWindows9xRowsRepeat)
{
    auto ramp = MakeGradientRamp(0x000000, 0xFFFFFF);
    // Style numbers on either side of the valid range 0 to 31, the nearest ones included.
    for (int style : {-1, 32, 200, 255}) {
        // The size starts at 7 so that the 0 checked below can only come from the call.
        int w = 7, h = 7;
        EXPECT_TRUE(GradientPattern(style, ramp, false, w, h).empty()) << style;
        EXPECT_EQ(w, 0);
        // -1 lies outside the ramp's steps 0 to 255, so it can't be mistaken for a colour.
        EXPECT_EQ(GradientPatternIndex(style, 0, 0), -1);
    }
    int w, h;
    // Style 3 is 512 x 1 in the size table above; with the flag set it becomes 8 rows high.
    auto rows = GradientPattern(3, ramp, true, w, h);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 8);
    // Rows follow one another without padding, 512 * 3 = 1536 bytes each, so row y starts at byte
    // y * 1536. Each is compared with row 0.
    for (int y = 1; y < 8; ++y)
        EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 512 * 3, rows.begin() + long(y) * 512 * 3));
    // With equal end colours the span is 0 in each channel, so all steps are the same colour
    // whatever the shape. The set of byte values then shows an unfilled pixel at once: a leftover
    // 0 would be a fourth member.
    auto same = MakeGradientRamp(0x336699, 0x336699);
    auto flat = GradientPattern(13, same, false, w, h);
    EXPECT_EQ(std::set<uint8_t>(flat.begin(), flat.end()), (std::set<uint8_t>{0x33, 0x66, 0x99}));
}

// ---- hint placement

TEST(HintPlacement, BelowTheCursorWithRoomAndKeptOnTheDesktop)
{
    // cx, cy and ch place the cursor, tw and th are the text's size; the wanted box is left, top,
    // width, height.
    struct Case {
        int cx, cy, ch, tw, th;
        THintBox want;
    };
    // The box is the text plus 12 across and 8 down, so 50 x 13 makes 62 x 21. Its top is cy + ch
    // + 2 = 100 + 20 + 2 = 122. At x = 1000 the right side would reach 1062, so the left moves
    // back to 1024 - 62 = 962; at y = 760 the top likewise becomes 768 - 21 = 747.
    const Case cases[] = {
        {100, 100, 20, 50, 13, {100, 122, 62, 21}},    // plain
        {1000, 100, 20, 50, 13, {962, 122, 62, 21}},   // right edge: its right lies on the desktop's
        {100, 760, 20, 50, 13, {100, 747, 62, 21}},    // bottom: its bottom lies on the desktop's
        {1000, 760, 20, 50, 13, {962, 747, 62, 21}},   // both
        {-50, -40, 10, 50, 13, {0, 0, 62, 21}},        // above and left of the desktop
    };
    // The last four arguments are the desktop's left, top, width and height. In the two-monitor
    // call that follows, 2304 counted from -1280 puts the right edge at 1024.
    for (const auto& c : cases)
        EXPECT_EQ(PlaceHint(c.cx, c.cy, c.ch, c.tw, c.th, 0, 0, 1024, 768), c.want) << c.cx << "," << c.cy;
    // A second monitor left of the primary one: negative coordinates are on the desktop.
    EXPECT_EQ(PlaceHint(-500, 10, 20, 50, 13, -1280, 0, 2304, 1024), (THintBox{-500, 32, 62, 21}));
    // With the 12 that the box adds across, a text of 500 makes a box of 512, half of the 1024.
    EXPECT_EQ(HintTextMaxWidth(1024), 500);
}

// ---- image placement

TEST(ImagePlacement, TableOfPlacements)
{
    struct Case {
        TImagePlacementInput in;
        TRect32 want;
    };
    // The margin is added on both sides of a 100 x 100 area, so the inner area keeps its size and
    // a margin only shifts the wanted result.
    auto in = [](int gw, int gh, int margin, bool stretch, bool keep, bool center, int scale = 1) {
        TImagePlacementInput i;
        i.Width = 100 + 2 * margin;
        i.Height = 100 + 2 * margin;
        i.Margin = margin;
        i.GraphicWidth = gw;
        i.GraphicHeight = gh;
        i.Stretch = stretch;
        i.KeepAspectRatio = keep;
        i.Center = center;
        i.Scale = scale;
        return i;
    };
    // Tile and Icon are set by hand because the helper has no parameters for them. Both rows
    // expect the whole inner area: 3 to 103 for the 10 x 10 tile, and 0 to 100 for the 48 x 48
    // icon although Center is set.
    TImagePlacementInput tile = in(10, 10, 3, false, false, false);
    tile.Tile = true;
    TImagePlacementInput icon = in(48, 48, 0, false, false, true);
    icon.Icon = true;
    // First row: 200 x 100 is limited by its width, so its height becomes 100 * 100 / 200 = 50 and
    // its top 5 + (100 - 50) / 2 = 30, centred even though Center is false. In the centred row 30
    // x 20 starts at 2 + (100 - 30) / 2 = 37 and 2 + (100 - 20) / 2 = 42; for 300 x 200 the same
    // sum gives -100 and -50.
    const Case cases[] = {
        {in(200, 100, 5, true, true, false), {5, 30, 105, 80}},   // width-bound
        {in(100, 200, 5, true, true, false), {30, 5, 80, 105}},   // height-bound
        {in(50, 50, 0, true, true, false), {0, 0, 100, 100}},     // equal ratios: height-bound
        {in(30, 20, 2, true, false, false), {2, 2, 102, 102}},    // stretch fills the inner area
        {in(30, 20, 2, false, false, true), {37, 42, 67, 62}},    // centred
        {in(300, 200, 0, false, false, true), {-100, -50, 200, 150}}, // larger than the area: negative offset
        {in(30, 20, 2, false, false, false), {2, 2, 32, 22}},     // top left
        {in(128, 128, 0, false, false, false, 2), {0, 0, 64, 64}},  // 144 ppi: half size
        {tile, {3, 3, 103, 103}},
        {icon, {0, 0, 100, 100}},
    };
    for (const auto& c : cases) {
        TRect32 r = ImagePlacement(c.in);
        EXPECT_EQ(r.Left, c.want.Left) << c.in.GraphicWidth << "x" << c.in.GraphicHeight;
        EXPECT_EQ(r.Top, c.want.Top) << c.in.GraphicWidth << "x" << c.in.GraphicHeight;
        EXPECT_EQ(r.Right, c.want.Right) << c.in.GraphicWidth << "x" << c.in.GraphicHeight;
        EXPECT_EQ(r.Bottom, c.want.Bottom) << c.in.GraphicWidth << "x" << c.in.GraphicHeight;
    }
    // A margin of half the control leaves no area: nothing divides by zero.
    TImagePlacementInput none = in(20, 10, 50, true, true, false);
    EXPECT_NO_FATAL_FAILURE(ImagePlacement(none));
    // Taking away the first argument lowers 7 to 5, so that flag is worth 2 and the other two
    // together 5.
    EXPECT_EQ(ImageIconFlags(true, true, true), 7);
    EXPECT_EQ(ImageIconFlags(false, true, true), 5);
    EXPECT_EQ(MulDivRound(100, 50, 200), 25);
    // Halves round away from zero: 1.5 gives 2 and -1.5 gives -2, where integer division would
    // give 1 and -1.
    EXPECT_EQ(MulDivRound(3, 1, 2), 2);
    EXPECT_EQ(MulDivRound(-3, 1, 2), -2);
}

TEST(ImagePlacement, IconPlacementAndChoiceFollowTheFlags)
{
    struct Case {
        TRect32 rect;
        int w, h, flags;
        TRect32 want;
    };
    // 32 x 16 stretched with its ratio into 100 x 100 is 100 * 16 / 32 = 50 high, so its top is 10
    // + 25 = 35. 48 centred in 32 starts at (32 - 48) / 2 = -8 and overhangs on each side. Stretch
    // alone fills the rectangle, and no flags keep the icon's own size at the top left.
    const Case cases[] = {
        {{10, 10, 110, 110}, 32, 16, difStretch | difAspectRatio, {10, 35, 110, 85}},
        {{0, 0, 32, 32}, 48, 48, difCenter, {-8, -8, 40, 40}},
        {{5, 5, 25, 25}, 10, 10, difStretch, {5, 5, 25, 25}},
        {{5, 5, 25, 25}, 10, 10, 0, {5, 5, 15, 15}},
    };
    for (const auto& c : cases) {
        TRect32 r = IconTargetRect(c.rect, c.w, c.h, c.flags);
        EXPECT_EQ(r.Left, c.want.Left) << c.flags;
        EXPECT_EQ(r.Top, c.want.Top) << c.flags;
        EXPECT_EQ(r.Right, c.want.Right) << c.flags;
        EXPECT_EQ(r.Bottom, c.want.Bottom) << c.flags;
    }
    // An empty rectangle gives an empty target, not a division by zero.
    EXPECT_TRUE(IconTargetRect({0, 0, 0, 0}, 16, 16, difStretch | difAspectRatio).IsEmpty());

    // 16, 32 and 48 pixels at 32 bits, and 32 pixels at 8 bits.
    auto image = [](int side, int bpp) {
        const testimg::Bytes color(size_t(side) * side * (bpp / 8), 0x80);
        // The mask has one bit per pixel and rows padded to 32 bits: a side of 48 needs (48 + 31)
        // / 32 * 4 = 8 bytes per row. All zero bits leave the whole image opaque.
        const testimg::Bytes mask(size_t((side + 31) / 32 * 4) * side, 0);
        // An 8-bit image needs its 256 palette entries of 4 bytes; the 32-bit ones have none.
        const testimg::Bytes palette(bpp == 8 ? 1024 : 0, 0);
        return testimg::IcoEntry{side, side, bpp, testimg::BmpIconImage(side, side, bpp, color, mask, palette)};
    };
    // The place in this list is the index that ChooseIconImage returns below, so adding or moving
    // an entry changes the expected numbers.
    const testimg::Bytes file = testimg::MakeIco({image(16, 32), image(32, 32), image(48, 32), image(32, 8)});
    TKIcon icon;
    TCustomMemoryStream stream(file.data(), int64_t(file.size()));
    icon.LoadFromStream(stream);
    ASSERT_EQ(icon.IconCount(), 4);
    // 48 is too large for the box, 16 is smaller than it could be, and of the two 32-pixel images
    // the one with more colours wins.
    EXPECT_EQ(ChooseIconImage(icon, 32, 32, 32, 0), 1);          // the largest that fits
    // A screen depth of 8 rules out the 32-bit images, which leaves index 3.
    EXPECT_EQ(ChooseIconImage(icon, 32, 32, 8, 0), 3);           // within the screen's depth
    EXPECT_EQ(ChooseIconImage(icon, 20, 20, 32, 0), 0);
    EXPECT_EQ(ChooseIconImage(icon, 10, 10, 32, 0), 0);          // none fits: the first
    EXPECT_EQ(ChooseIconImage(icon, 32, 32, 32, difStretch), 2); // stretched: the larger one
}

// ---- GIF timing and disposal

namespace {
using testimg::GifFrame;

// A palette of four colours: 0 white, 1 red, 2 green, 3 blue.
const testimg::Bytes kColors = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// The stream exists only inside this function, while the tests go on using the image after it
// returns.
std::unique_ptr<TJvGIFImage> LoadGifPtr(const testimg::Bytes& file)
{
    auto gif = std::make_unique<TJvGIFImage>();
    TCustomMemoryStream stream(file.data(), int64_t(file.size()));
    gif->LoadFromStream(stream);
    return gif;
}

// A frame filled with one palette index. The delay is in hundredths of a second, as GIF stores it,
// and a transparent index of -1 means the frame has none. Disposal 1 leaves the frame in place, 2
// clears its rectangle, 3 puts back what was there before.
GifFrame Solid(int left, int top, int w, int h, uint8_t index, int disposal, int delayCs, int transparent = -1)
{
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    f.indices.assign(size_t(w) * size_t(h), index);
    f.disposal = disposal;
    f.delayCs = delayCs;
    f.transparent = transparent;
    return f;
}

constexpr TColor32 kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
} // namespace

TEST(GifAnimation, FrameDelaysAreKeptBetween50msAnd10s)
{
    // Delays of 0, 2, 3000 and 25 hundredths are 0, 20, 30000 and 250 ms; the first two are raised
    // to 50, the third is cut to 10000 and the last stays.
    auto gif = LoadGifPtr(testimg::MakeGif(4, 4, kColors,
                                        {Solid(0, 0, 4, 4, 1, 1, 0), Solid(0, 0, 4, 4, 2, 1, 2),
                                         Solid(0, 0, 4, 4, 3, 1, 3000), Solid(0, 0, 4, 4, 1, 1, 25)}));
    EXPECT_EQ(GifFrameDelay(*gif, 0), 50);
    EXPECT_EQ(GifFrameDelay(*gif, 1), 50);
    EXPECT_EQ(GifFrameDelay(*gif, 2), 10000);
    EXPECT_EQ(GifFrameDelay(*gif, 3), 250);
    // The GIF has frames 0 to 3, so 4 and -1 are out of range and give 0 instead of the lower
    // limit of 50.
    EXPECT_EQ(GifFrameDelay(*gif, 4), 0);
    EXPECT_EQ(GifFrameDelay(*gif, -1), 0);
    // One frame has nothing to follow it, so the answer is 0 although the file says 100
    // hundredths, a full second.
    auto single = LoadGifPtr(testimg::MakeGif(4, 4, kColors, {Solid(0, 0, 4, 4, 1, 1, 100)}));
    EXPECT_EQ(GifFrameDelay(*single, 0), 0);
}

TEST(GifAnimation, DisposalMethodsComposeLikeAViewer)
{
    // Frame 0 fills the screen red; 1 puts green at the top left and is cleared afterwards (2);
    // 2 puts blue at the top right and is undone afterwards (3); 3 is a transparent-cornered frame.
    GifFrame corner = Solid(0, 0, 2, 2, 3, 1, 10, 0);
    // Index 0 is white in the palette too, but this frame declares it transparent. The white found
    // at (0, 0) later is therefore what the clearing of frame 1 left behind, not a pixel of this
    // frame.
    corner.indices = {0, 3, 3, 3}; // the top-left pixel is transparent
    auto gif = LoadGifPtr(testimg::MakeGif(4, 4, kColors,
                                        {Solid(0, 0, 4, 4, 1, 1, 10), Solid(0, 0, 2, 2, 2, 2, 10),
                                         Solid(2, 0, 2, 2, 3, 3, 10), corner},
                                        0));
    ASSERT_EQ(gif->Count(), 4);
    TGifComposer c;
    uint32_t trans = TGifComposer::NoColor;
    // Render hands out a bare pointer that the test never deletes and takes afresh after each
    // call.
    TBitmap32* b = c.Render(*gif, 0, trans);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Pixel(0, 0), kRed);
    EXPECT_EQ(trans, TGifComposer::NoColor);

    b = c.Render(*gif, 1, trans);
    EXPECT_EQ(c.LastDrawnFrames(), 1) << "frame 1 follows the cached frame 0";
    EXPECT_EQ(b->Pixel(0, 0), kGreen);
    // (3, 3) lies outside the 2 x 2 green frame and still shows frame 0, whose disposal of 1
    // leaves it in place.
    EXPECT_EQ(b->Pixel(3, 3), kRed);

    b = c.Render(*gif, 2, trans);
    EXPECT_EQ(c.LastDrawnFrames(), 1);
    EXPECT_EQ(b->Pixel(0, 0), kWhite) << "frame 1 restored to the background (window colour)";
    EXPECT_EQ(b->Pixel(2, 0), kBlue);

    b = c.Render(*gif, 3, trans);
    // The kept picture has frame 2's blue on it, while frame 3 needs the state before that frame,
    // so it can't be built by drawing one frame on top.
    EXPECT_GT(c.LastDrawnFrames(), 1) << "after a restore-to-previous frame the composition starts over";
    EXPECT_EQ(b->Pixel(2, 0), kRed) << "frame 2 undone";
    EXPECT_EQ(b->Pixel(0, 0), kWhite) << "the transparent pixel shows what lay below";
    EXPECT_EQ(b->Pixel(1, 0), kBlue);

    // A repaint of frame 3 without a tick, and the wrap to frame 0, start over too.
    c.Render(*gif, 3, trans);
    EXPECT_GT(c.LastDrawnFrames(), 1);
    b = c.Render(*gif, 0, trans);
    EXPECT_EQ(b->Pixel(0, 0), kRed);
    EXPECT_EQ(c.ComposedIndex(), 0);
    // Out of range is clamped to the last frame.
    c.Render(*gif, 99, trans);
    EXPECT_EQ(c.ComposedIndex(), 3);
}

TEST(GifAnimation, TransparentGifsKeepTheirTransparentColourAndFullFramesCutTheWork)
{
    // Every frame has index 0 (white) transparent; frame 2 covers the screen opaquely.
    auto gif = LoadGifPtr(testimg::MakeGif(4, 4, kColors,
                                        {Solid(0, 0, 4, 4, 1, 1, 10, 0), Solid(1, 1, 1, 1, 2, 1, 10, 0),
                                         Solid(0, 0, 4, 4, 3, 1, 10), Solid(0, 0, 1, 1, 2, 1, 10, 0)}));
    TGifComposer c;
    uint32_t trans = TGifComposer::NoColor;
    // Frame 3 is asked for first, with nothing composed yet. Frame 2 covers the whole screen and
    // has no transparent colour, so nothing of frames 0 and 1 can show through and only 2 and 3
    // are drawn. Frame 0 is as large, but its transparent index keeps it from being such a
    // starting point.
    TBitmap32* b = c.Render(*gif, 3, trans);
    EXPECT_EQ(trans, 0xFFFFFFu) << "the transparent colour of the GIF's own current frame";
    EXPECT_EQ(c.LastDrawnFrames(), 2) << "composition starts at the opaque full frame 2";
    EXPECT_EQ(b->Pixel(0, 0), kGreen);
    EXPECT_EQ(b->Pixel(3, 3), kBlue);
}

// ---- dialogs

TEST(DialogBuilders, OptionsFlagsFilterAndBuffer)
{
    // 0x80000 is set even when no option is given, so each expected value below carries it as
    // well.
    EXPECT_EQ(OpenOptionsToFlags(0), 0x80000u);
    EXPECT_EQ(OpenOptionsToFlags(OpenOption(ofOldStyleDialog)), 0x80000u) << "the Explorer style always";
    EXPECT_EQ(OpenOptionsToFlags(OpenOption(ofOverwritePrompt) | OpenOption(ofHideReadOnly) |
                                 OpenOption(ofPathMustExist) | OpenOption(ofEnableSizing)),
              0x2u | 0x4u | 0x800u | 0x800000u | 0x80000u);
    EXPECT_EQ(OpenOptionsToFlags(OpenOption(ofForceShowHidden) | OpenOption(ofDontAddToRecent) |
                                 OpenOption(ofEnableIncludeNotify) | OpenOption(ofAllowMultiSelect)),
              0x10000000u | 0x2000000u | 0x400000u | 0x200u | 0x80000u);
    // The returned flag 0x400 adds ofExtensionDifferent, and the absent read-only flag removes
    // ofReadOnly although it was set before. ofFileMustExist is no answer of the dialog and stays.
    TOpenOptions back = OptionsFromReturnedFlags(OpenOption(ofReadOnly) | OpenOption(ofFileMustExist), 0x400);
    EXPECT_EQ(back, OpenOption(ofExtensionDifferent) | OpenOption(ofFileMustExist));

    EXPECT_EQ(FilterToDialogString(u""), u"");
    // Each bar becomes a null and two nulls end the list: 16 + 5 + 3 + 3 characters, 3 separators
    // and 2 final nulls make 32. The length has to be given because the text has nulls inside.
    EXPECT_EQ(FilterToDialogString(u"Programs (*.exe)|*.exe|All|*.*"),
              WideString(u"Programs (*.exe)\0*.exe\0All\0*.*\0\0", 32));

    auto buffer = MakeFileBuffer(WideString(300, u'a'), false);
    EXPECT_EQ(buffer.size(), 262u);
    // Of the 300 characters, 259 are kept, at places 0 to 258.
    EXPECT_EQ(buffer[258], u'a');
    EXPECT_EQ(buffer[259], u'\0') << "the terminator fits within the 260 characters the dialog is told of";
    auto multi = MakeFileBuffer(u"C:\\x.txt", true);
    EXPECT_EQ(multi.size(), 65521u);
    EXPECT_EQ(WideString(multi.data()), u"C:\\x.txt");

    EXPECT_EQ(DialogDefaultExt(u"qnt", u"a.exe"), u"qnt");
    // With no default given, the extension comes from the file name, without its dot.
    EXPECT_EQ(DialogDefaultExt(u"", u"C:\\out\\menu.qnt"), u"qnt");
    // The dot of dir.d stands before the last backslash, so it belongs to a folder and is not an
    // extension.
    EXPECT_EQ(DialogDefaultExt(u"", u"C:\\dir.d\\menu"), u"");
    // The part keeps its final backslash or drive colon, so folder and name can be joined again
    // without adding anything.
    EXPECT_EQ(FolderPartOf(u"C:\\a\\b.txt"), u"C:\\a\\");
    EXPECT_EQ(FolderPartOf(u"C:b.txt"), u"C:");
    EXPECT_EQ(FolderPartOf(u"b.txt"), u"");
}

TEST(DialogBuilders, ReturnedNamesSplitLikeTheComponent)
{
    // 14 characters, the two nulls written out and the literal's own make the 17 passed below.
    const char16_t single[] = u"C:\\dir\\one.txt\0\0";
    EXPECT_EQ(SplitDialogNames(single, 17, false), (std::vector<WideString>{u"C:\\dir\\one.txt"}));
    // Even when several names are allowed, a lone string is a full path and not a folder without
    // files.
    EXPECT_EQ(SplitDialogNames(single, 17, true), (std::vector<WideString>{u"C:\\dir\\one.txt"}));
    // The first string is the folder and the rest are joined to it, except D:\abs.txt, which is
    // already a full path. A name after \0 must not begin with a digit from 0 to 7, or the
    // compiler reads it as part of the escape.
    const char16_t several[] = u"C:\\dir\0one.txt\0D:\\abs.txt\0two\0\0";
    EXPECT_EQ(SplitDialogNames(several, 32, true),
              (std::vector<WideString>{u"C:\\dir\\one.txt", u"D:\\abs.txt", u"C:\\dir\\two"}));
    // A drive root already ends in a backslash, and no second one may be put before the name.
    const char16_t root[] = u"C:\\\0a\0b\0\0";
    EXPECT_EQ(SplitDialogNames(root, 10, true), (std::vector<WideString>{u"C:\\a", u"C:\\b"}));
    EXPECT_TRUE(SplitDialogNames(u"", 1, true).empty());
}

TEST(DialogBuilders, BrowseFlagsRootsAndNewFolderPaths)
{
    // The two groups share no flag, and each expected value has as many bits as flags given, so a
    // flag that is dropped or mapped to another's bit is noticed.
    EXPECT_EQ(BrowseFlagsToBif(BrowseFlag(ShowPath) | BrowseFlag(NewDialogStyle) | BrowseFlag(ShowShared)),
              0x4u | 0x40u | 0x8000u);
    EXPECT_EQ(BrowseFlagsToBif(BrowseFlag(OnlyComputers) | BrowseFlag(OnlyFileSystem) | BrowseFlag(Validate) |
                               BrowseFlag(HideNewFolderButton)),
              0x1000u | 0x1u | 0x20u | 0x200u);
    EXPECT_EQ(RootFolderCSIDL(foDesktop), 0);
    // -1 is no CSIDL value, so a caller has to treat this root apart from a real folder.
    EXPECT_EQ(RootFolderCSIDL(foDesktopExpanded), -1);
    EXPECT_EQ(RootFolderCSIDL(foDesktopFolder), 16);
    EXPECT_EQ(RootFolderCSIDL(foTemplates), 21);
    // Exactly one backslash joins the two parts, whether the folder ends with one, the name begins
    // with one, or neither does. The name may itself hold a subfolder.
    EXPECT_EQ(NewFolderPathFor(u"C:\\a", u"b"), u"C:\\a\\b");
    EXPECT_EQ(NewFolderPathFor(u"C:\\", u"b\\c"), u"C:\\b\\c");
    EXPECT_EQ(NewFolderPathFor(u"C:\\a", u"\\b"), u"C:\\a\\b");
}

// ---- path shortening

TEST(PathShortening, RemoveFirstFolderSequence)
{
    WideString p = u"\\one\\two\\";
    RemoveFirstFolder(p);
    EXPECT_EQ(p, u"\\...\\two\\");
    // The dots left by the first call don't count as a folder: the second call takes away "two"
    // and leaves a single set of dots.
    RemoveFirstFolder(p);
    EXPECT_EQ(p, u"\\...\\");
    // Where just the dots or the root are left, the text becomes empty, which gives repeated calls
    // an end.
    for (WideString q : {WideString(u"...\\"), WideString(u"\\")}) {
        RemoveFirstFolder(q);
        EXPECT_EQ(q, u"");
    }
    p = u"a\\b\\";
    RemoveFirstFolder(p);
    EXPECT_EQ(p, u"...\\b\\");
}

TEST(PathShortening, FitFileNameShortensOneStepPerFailedFit)
{
    // Each character is 1 pixel wide; nothing fits, so every form is visited.
    std::vector<WideString> seen;
    // Keeps each text it is asked about, so the test sees the order of the attempts as well as the
    // result.
    auto measure = [&](const WideString& s) {
        seen.push_back(s);
        return int(s.size());
    };
    WideString result;
    // The bare name ends the sequence without being measured, which is why five texts are seen and
    // the result is a sixth.
    FitFileNameToWidth(u"C:\\one\\two\\three\\name.txt", measure, 0, result);
    EXPECT_EQ(seen, (std::vector<WideString>{u"C:\\one\\two\\three\\name.txt", u"C:\\...\\two\\three\\name.txt",
                                             u"C:\\...\\three\\name.txt", u"C:\\...\\name.txt", u"...\\name.txt"}));
    EXPECT_EQ(result, u"name.txt");

    seen.clear();
    FitFileNameToWidth(u"\\\\server\\share\\dir\\f.txt", measure, 0, result);
    // Between the two leading backslashes lies an empty first folder, and the dots take its place.
    // The first step thus makes a network path 3 characters longer; it is the second that removes
    // the server.
    EXPECT_EQ(seen[1], u"\\...\\server\\share\\dir\\f.txt");
    EXPECT_EQ(seen[2], u"\\...\\share\\dir\\f.txt");
    EXPECT_EQ(result, u"f.txt");

    // The first form that fits is the answer.
    FitFileNameToWidth(u"C:\\one\\two\\three\\name.txt", measure, 22, result);
    // This form is 21 characters and fits in 22; the one before it, with "two\" still in, is 25.
    EXPECT_EQ(result, u"C:\\...\\three\\name.txt");

    seen.clear();
    FitFileNameToWidth(u"bare.txt", measure, 0, result);
    EXPECT_TRUE(seen.empty()) << "a bare name is not measured";
    EXPECT_EQ(result, u"bare.txt");
}

// ---- the window programs' path test

TEST(PathCheck, IsValidFilePathTable)
{
    // A colon may stand only in second place, after a plain letter from A to Z and before a
    // backslash or the end. A path ending in a backslash names no file and fails, while C: alone
    // passes. The \x01 literal is split in two because a hex escape would take the following b as
    // another digit.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"C:\\Menus\\menu.qnt", true},  {u"menu.qnt", true},       {u"sub\\dir\\file", true},
        {u"\\\\server\\share\\f", true}, {u"C:", true},             {u"\\rooted\\f", true},
        {u"", false},                    {u"C:\\", false},          {u"C:\\dir\\", false},
        {u"C:file", false},              {u"1:\\file", false},      {u"\u00C4:\\file", false},
        {u":\\file", false},             {u"C:\\a:b", false},       {u"C:\\a\\\\b", false},
        {u"\\\\\\server", false},        {u"C:\\what?.txt", false}, {u"C:\\a|b", false},
        {u"C:/dir/f", false},            {u"C:\\*.txt", false},     {u"C:\\\"q\"", false},
        {u"C:\\<a>", false},             {u"C:\\a\tb", false},      {u"C:\\a\nb", false},
        {u"C:\\a\x01" u"b", false},      {u"a\\b\\", false},
    };
    for (const auto& [path, ok] : cases)
        EXPECT_EQ(IsValidFilePath(path), ok) << WideToUtf8(path);
}

// Whether a name is a device is the system's answer (the full name it makes); this is how that answer reads.
TEST(PathCheck, ADeviceIsANameInTheDeviceSpace)
{
    const struct {
        const char16_t* fullName;
        bool device;
    } cases[] = {
        {u"\\\\.\\NUL", true},
        {u"\\\\.\\nul", true},
        {u"\\\\.\\COM1", true},
        {u"\\\\.\\CONOUT$", true},
        {u"\\\\.\\", false},
        {u"\\\\.\\pipe\\x", false},
        {u"\\\\server\\share\\x.iso", false},
        {u"C:\\x\\nul.iso", false},
        {u"NUL", false},
        {u"\\\\?\\C:\\x.iso", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDeviceFullName(c.fullName), c.device) << WideToUtf8(c.fullName);
}

TEST(PathCheck, CountAndContains)
{
    EXPECT_EQ(CountChar(u':', u"a:b:c"), 2);
    EXPECT_EQ(CountChar(u':', u""), 0);
    // An empty text on either side has nothing in common with the other, so the answer is false.
    EXPECT_FALSE(ContainsAnyChar(u"", u"abc"));
    EXPECT_FALSE(ContainsAnyChar(u"xyz", u""));
    EXPECT_TRUE(ContainsAnyChar(u"xyz", u"az"));
}
