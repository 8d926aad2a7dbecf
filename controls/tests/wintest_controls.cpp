// The control library under Wine: start-up effects, helpers with the machine switches, drawing
// routines, and the PNG button, combo edit and double-buffered form checked by their pixels
// and by the keys and clicks a user would give them.
#include "controls/xComboEdit.h"
#include "controls/xForms.h"
#include "controls/xGraphics.h"
#include "controls/xImageEx.h"
#include "controls/xRirede.h"
#include "controls/xWindows.h"
#include "ui/Environment.h"
#include "ui/StdCtrls.h"
#include "ui/SysLibs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The Environment switches (Windows version, themes, fonts, GDI+) hold for the whole process.
// TearDown runs even after an ASSERT has left the test early, so no test hands its settings to the
// next.
class Switches : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    void TearDown() override { Environment::ResetAll(); }
};

// A PNG of one colour (0xRRGGBB), alpha 255, optionally declaring a density in pixels per metre.
std::unique_ptr<TPNGObject> SolidPng(int w, int h, uint32_t rgb, uint32_t ppm = 0, uint8_t unit = 1)
{
    // Colour and alpha lie in separate rows, three bytes and one byte per pixel, so both have to
    // be filled.
    auto png = std::make_unique<TPNGObject>(COLOR_RGBALPHA, 8, w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = png->Scanline(y);
        uint8_t* alpha = png->AlphaScanline(y);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = uint8_t(rgb);           // blue
            row[x * 3 + 1] = uint8_t(rgb >> 8);  // green
            row[x * 3 + 2] = uint8_t(rgb >> 16); // red
            alpha[x] = 255;
        }
    }
    // With ppm 0 the image gets no density at all, which is a different case from one with an
    // unknown unit (unit 0).
    if (ppm)
        png->SetPhysicalSize(ppm, ppm, unit);
    return png;
}

// A picture as COLORREF values, row by row from the top: (x, y) is at y * W + x. At doesn't check
// its range, so callers must stay within W and H.
struct Pixels {
    int W = 0, H = 0;
    std::vector<COLORREF> P;
    COLORREF At(int x, int y) const { return P[size_t(y) * W + x]; }
    static int R(COLORREF c) { return GetRValue(c); }
    static int G(COLORREF c) { return GetGValue(c); }
    static int B(COLORREF c) { return GetBValue(c); }
};

// What a windowed control paints of itself (and its children), through WM_PRINT into memory.
Pixels PaintToMemory(TWinControl* control, UINT flags = PRF_CLIENT | PRF_CHILDREN | PRF_NONCLIENT | PRF_ERASEBKGND)
{
    TBitmap bmp;
    // 32 bits per pixel make each pixel one uint32_t, which the row pointer below relies on.
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(control->Width(), control->Height());
    HDC dc = bmp.Canvas().Handle();
    // WM_PRINT makes the control draw into the given DC, so the window need not be on the screen.
    // The flags decide whether the frame and child windows are drawn too.
    SendMessageW(control->Handle(), WM_PRINT, reinterpret_cast<WPARAM>(dc), flags);
    // GDI may hold drawing calls back in a batch; they must be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    Pixels px;
    px.W = bmp.Width();
    px.H = bmp.Height();
    for (int y = 0; y < px.H; ++y) {
        // The bitmap's words are 0xRRGGBB but a COLORREF is 0xBBGGRR, so the channels are taken
        // apart and put together again.
        auto* row = static_cast<const uint32_t*>(bmp.ScanLine(y));
        for (int x = 0; x < px.W; ++x)
            px.P.push_back(RGB((row[x] >> 16) & 0xFF, (row[x] >> 8) & 0xFF, row[x] & 0xFF));
    }
    return px;
}

// Bounding box of the pixels that pass the test; empty when none does.
TRect BoxOf(const Pixels& px, const std::function<bool(COLORREF)>& test)
{
    // The box starts inside out, so the first match sets all four sides. Right and Bottom lie one
    // past the last match: a single pixel at (3, 4) gives 3, 4, 4, 5. If Right is still -1 at the
    // end, nothing matched.
    TRect box{px.W, px.H, -1, -1};
    for (int y = 0; y < px.H; ++y)
        for (int x = 0; x < px.W; ++x)
            if (test(px.At(x, y))) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box.Right < 0 ? TRect{} : box;
}

// The limits leave room for edges blended with the background, but no grey can pass, since its
// three channels are close together. The disabled button's test depends on that.
bool Reddish(COLORREF c) { return GetRValue(c) > 160 && GetGValue(c) < 100 && GetBValue(c) < 100; }

void Pump()
{
    // A handled message may post new ones, so the queue is run several times.
    for (int i = 0; i < 5; ++i)
        Application->ProcessMessages();
}

// Keys as a user holds them: GetKeyState reads the thread's keyboard state.
void HoldKeys(std::initializer_list<int> keys)
{
    // The whole table is replaced, so a key not listed counts as released, and an empty list lets
    // go of every key. The high bit, 0x80, means held down.
    BYTE state[256] = {};
    for (int k : keys)
        state[k] = 0x80;
    SetKeyboardState(state);
}

// The messages go straight to the window and not through the message loop, so no WM_CHAR is made
// from them. A modifier has to be set with HoldKeys first; alt only chooses the kind of message.
void PressKey(HWND wnd, WORD key, bool alt = false)
{
    UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    // The low word is a repeat count of 1 and bit 29 says that Alt is down. The key-up message
    // adds bits 30 and 31: the key was down and is now being released.
    LPARAM lp = 1 | (alt ? (1 << 29) : 0);
    SendMessageW(wnd, down, key, lp);
    SendMessageW(wnd, alt ? WM_SYSKEYUP : WM_KEYUP, key, lp | (1u << 30) | (1u << 31));
}

} // namespace

// ---- start-up effects, in unit order, before main

TEST(StartUp, EffectsAreInPlaceBeforeMain)
{
    // A plain TEST without the Switches fixture, so no SetUp has run: the values below come from
    // code that ran before main.
    EXPECT_EQ(Application->HintShortPause, 50);
    EXPECT_EQ(Screen->Cursors(crHandPoint), LoadCursorW(nullptr, IDC_HAND));
    // Asked for in capitals here and in small letters below, so the lookup must ignore case.
    auto gif = GraphicForExtension(u"GIF");
    ASSERT_NE(gif, nullptr);
    EXPECT_NE(dynamic_cast<TGIFImage*>(gif.get()), nullptr);
    EXPECT_EQ(std::string(GraphicClassIdForExtension(u"gif")), "TGIFImage");
    EXPECT_EQ(GraphicDescriptionForExtension(u"gif"), u"CompuServe GIF Image");
    EXPECT_NE(AlphaBlendProc, nullptr);
    EXPECT_NE(VerifyVersionInfoAProc, nullptr);
    EXPECT_NE(VerSetConditionMaskProc, nullptr);
    EXPECT_NE(MonitorFromWindowProc, nullptr);
    EXPECT_NE(SHBindToParentProc, nullptr);
    EXPECT_NE(SHCreateItemFromParsingNameProc, nullptr);
    EXPECT_FALSE(PerMonitorScaling); // Wine is Windows 7
    EXPECT_EQ(RiredeHandle, nullptr); // no Rirede.dll beside the test: ignored silently
}

TEST(StartUp, RiredeLoadsOnlyFromTheProgramFolderAndIsFreedAtExit)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    fs::path folder = fs::path(exe).parent_path();
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    // Any DLL that loads will do, so a system one is copied under the names used here.
    fs::path source = fs::path(sys) / L"msimg32.dll";
    fs::path planted = fs::temp_directory_path() / L"qu_rirede_cwd";
    fs::create_directories(planted);
    fs::copy_file(source, planted / L"Rirede.dll", fs::copy_options::overwrite_existing);
    wchar_t oldDir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, oldDir);

    // In the current folder only: not loaded (a user's folder could plant it).
    SetCurrentDirectoryW(planted.c_str());
    // The start-up run found no library, as the test above checks, so a second run by hand
    // overwrites no open handle.
    InitializeRiredeUnit();
    EXPECT_EQ(RiredeHandle, nullptr);
    FinalizeRiredeUnit();
    // An optional system library is never taken from the current folder either.
    fs::copy_file(source, planted / L"qu_only_here.dll", fs::copy_options::overwrite_existing);
    // The file exists under this name in the current folder only, so a handle could come from
    // nowhere else.
    EXPECT_EQ(LoadSystemLibrary(L"qu_only_here.dll"), nullptr);
    // The process has to leave this folder before remove_all below, since Windows doesn't delete a
    // process's current folder.
    SetCurrentDirectoryW(oldDir);

    // Beside the program: loaded, and released at exit.
    fs::copy_file(source, folder / L"Rirede.dll", fs::copy_options::overwrite_existing);
    InitializeRiredeUnit();
    EXPECT_NE(RiredeHandle, nullptr);
    FinalizeRiredeUnit();
    EXPECT_EQ(RiredeHandle, nullptr);
    // The null handle shows only that the variable was reset. Asking for the module by its full
    // path shows that the library has left the process, which removing the file also requires.
    EXPECT_EQ(GetModuleHandleW((folder / L"Rirede.dll").c_str()), nullptr);
    fs::remove(folder / L"Rirede.dll");
    fs::remove_all(planted);
}

// ---- version, font and scale helpers with the machine switches

TEST_F(Switches, CheckWindowsVersionComparesPairThenBuild)
{
    // Two conditions must both hold: the pair major.minor is at least the wanted one, and so is
    // the build by itself. That is why 11.0 build 100 fails against 10.0 build 18362 although its
    // pair is higher.
    struct Case {
        Environment::TWindowsVersion system;
        int major, minor, build;
        bool expected;
    } cases[] = {
        {{10, 0, 17763}, 10, 0, 18362, false}, {{10, 0, 18362}, 10, 0, 18362, true},
        {{10, 0, 22000}, 10, 0, 18362, true},  {{6, 1, 7601}, 6, 0, 0, true},
        {{6, 1, 7601}, 6, 2, 0, false},         {{5, 1, 2600}, 6, 0, 0, false},
        {{6, 3, 100}, 10, 0, 0, false},         {{11, 0, 100}, 10, 0, 18362, false},
    };
    for (const Case& c : cases) {
        Environment::SetWindowsVersion(c.system);
        EXPECT_EQ(CheckWindowsVersion(c.major, c.minor, c.build), c.expected)
            << c.system.Major << "." << c.system.Minor << "." << c.system.Build << " >= " << c.major << "."
            << c.minor << "." << c.build;
    }
    Environment::ResetAll();
    // The machine itself: Wine reports Windows 7 (6.1).
    EXPECT_TRUE(CheckWindowsVersion(6, 1, 0));
    EXPECT_FALSE(CheckWindowsVersion(6, 2, 0));
}

TEST_F(Switches, ControlScaleFactorIs100WithoutPerMonitorScaling)
{
    TLabel label(nullptr);
    // The factor is a percentage, so 100 means unscaled. The label has no parent and no form to
    // take a scale from.
    EXPECT_EQ(GetControlScaleFactor(&label), 100);
}

TEST_F(Switches, FixFontSwitchesToSegoeUiOnlyWhereItApplies)
{
    // The font changes only if the version is 6 or later, Segoe UI is installed and the font isn't
    // Segoe UI already; the size then grows by one, 9 to 10 or 8 to 9. Each of the unchanged rows
    // breaks one of these conditions.
    struct Case {
        int major;
        bool segoeInstalled;
        WideString name;
        int size;
        WideString expectName;
        int expectSize;
    } cases[] = {
        {6, true, u"Tahoma", 9, u"Segoe UI", 10},  {6, false, u"Tahoma", 9, u"Tahoma", 9},
        {5, true, u"Tahoma", 9, u"Tahoma", 9},     {6, true, u"segoe ui", 9, u"segoe ui", 9},
        {10, true, u"Tahoma", 8, u"Segoe UI", 9},
    };
    for (const Case& c : cases) {
        Environment::SetWindowsVersion(Environment::TWindowsVersion{c.major, 0, 0});
        std::vector<WideString> fonts{u"Tahoma", u"Arial"};
        // Listed in capitals, so a match has to ignore case, as the row with "segoe ui" requires
        // of the font's own name.
        if (c.segoeInstalled)
            fonts.push_back(u"SEGOE UI");
        Environment::SetInstalledFonts(fonts);
        TFont font;
        font.SetName(c.name);
        font.SetSize(c.size);
        FixFont(font);
        EXPECT_EQ(font.Name(), c.expectName);
        EXPECT_EQ(font.Size(), c.expectSize);
        // The name check makes this hold: without it the size would go on from 10 to 11.
        FixFont(font); // a second time changes nothing
        EXPECT_EQ(font.Size(), c.expectSize);
    }
    // The machine's own fonts: Wine has no "Segoe UI", so a form keeps its font.
    Environment::ResetAll();
    TForm form(nullptr);
    form.Font().SetName(u"Tahoma");
    form.Font().SetSize(8);
    FixFormFont(&form);
    EXPECT_EQ(form.Font().Name(), u"Tahoma");
    // With the font there, the form's controls follow the form's font.
    Environment::SetInstalledFonts(std::vector<WideString>{u"Segoe UI"});
    // The form owns the label and frees it.
    TLabel* label = new TLabel(&form);
    label->SetParent(&form);
    // The version is the machine's own again, 6.1, which is enough, so it was only the missing
    // font that left the form unchanged before. The label's font is never set here; it comes from
    // the form.
    FixFormFont(&form);
    EXPECT_EQ(form.Font().Name(), u"Segoe UI");
    EXPECT_EQ(form.Font().Size(), 9);
    EXPECT_EQ(label->Font().Name(), u"Segoe UI");
}

// ---- keyboard-cue fix

TEST_F(Switches, VistaAltFixStaysInactiveWithoutThemesOrBeforeVista)
{
    // Two conditions, tried one at a time: themes off, then themes on with version 5.1, and at
    // last both met with 6.1.
    Environment::SetThemesEnabled(false);
    TxVistaAltFix off(nullptr);
    EXPECT_FALSE(off.Active());
    Environment::SetThemesEnabled(true);
    Environment::SetWindowsVersion(Environment::TWindowsVersion{5, 1, 2600});
    TxVistaAltFix xp(nullptr);
    EXPECT_FALSE(xp.Active());
    Environment::SetWindowsVersion(Environment::TWindowsVersion{6, 1, 7601});
    TxVistaAltFix on(nullptr);
    EXPECT_TRUE(on.Active());
}

TEST_F(Switches, VistaAltFixHooksFormsRepaintsAfterCueChangesAndUnhooksWhenFreed)
{
    Environment::SetThemesEnabled(true);
    Environment::SetWindowsVersion(Environment::TWindowsVersion{6, 1, 7601});
    auto form = std::make_unique<TForm>(nullptr);
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    form->Show(); // hidden windows get no paint
    int paints = 0;
    // The counting handler goes in before the fix is made, so the fix wraps it and has to give
    // back this very handler when it is freed.
    TWndMethod original = form->WindowProc;
    form->WindowProc = [&](TMessage& m) {
        if (m.Msg == WM_PAINT)
            ++paints;
        original(m);
    };
    auto fix = std::make_unique<TxVistaAltFix>(nullptr);
    ASSERT_TRUE(fix->Active());
    // One idle pass hooks every form on the screen's list.
    Application->DoIdle();
    // The screen's list may hold other forms too, so only a lower limit is certain here; later
    // checks compare with a count taken just before.
    EXPECT_GE(fix->HookCount(), 1);

    // Several cue changes between two idle passes give one repaint.
    ValidateRect(form->Handle(), nullptr);
    // ValidateRect has just dropped any paint still due, so what is counted from here on comes
    // from the cue changes alone.
    paints = 0;
    for (int i = 0; i < 3; ++i)
        SendMessageW(form->Handle(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
    // The messages only note that a repaint is due; nothing is painted until the application is
    // idle.
    EXPECT_EQ(paints, 0);
    Application->DoIdle();
    EXPECT_EQ(paints, 1);
    // The first pass has used up the request. If it stayed set, the form would be painted again on
    // every idle pass.
    Application->DoIdle();
    EXPECT_EQ(paints, 1);

    // A form made later is hooked on the next pass; its entry goes after the form does.
    int before = fix->HookCount();
    // This form is never shown, so hooking goes by the screen's list and not by visibility.
    auto about = std::make_unique<TForm>(nullptr);
    Application->DoIdle();
    EXPECT_EQ(fix->HookCount(), before + 1);
    about.reset();
    Application->DoIdle();
    EXPECT_EQ(fix->HookCount(), before);

    // Freed while the form lives on: the form gets its own handler back and keeps working.
    fix.reset();
    paints = 0;
    SendMessageW(form->Handle(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
    // UpdateWindow delivers the paint at once, without the message loop. A count of 1 shows that
    // the form's earlier handler is in place again and that the cue message adds no paint of its
    // own.
    InvalidateRect(form->Handle(), nullptr, TRUE);
    UpdateWindow(form->Handle());
    EXPECT_EQ(paints, 1);
    // It must also happen before the end of the scope: paints and original are declared after the
    // form and would be destroyed before it, while its handler still uses them.
    form.reset(); // destroying the window runs no freed hook
}

// ---- drawing routines

TEST_F(Switches, GraphicScaleFollowsTheDensityInWholeMultiplesOf72)
{
    // Pixels per metre times 0.0254 is pixels per inch. 5669 gives 143.99, which has to count as
    // 144 = 2 * 72, so the value is rounded and not cut. 3780 gives 96, between 72 and 144, and
    // stays at 1. A density of 1 would come to 0 and is kept at 1, and unit 0 gives no usable
    // density.
    struct Case {
        uint32_t ppm;
        uint8_t unit;
        int scale;
        bool result;
    } cases[] = {{5669, 1, 2, true}, {5670, 1, 2, true}, {2835, 1, 1, false}, {3780, 1, 1, false},
                 {5669, 0, 1, false}, {1, 1, 1, false}, {8504, 1, 3, true}};
    for (const Case& c : cases) {
        auto png = SolidPng(4, 4, 0xFF0000, c.ppm, c.unit);
        // Starting at -1 shows that the scale is written even when the answer is false, so a
        // caller may use it without looking at the result.
        int scale = -1;
        EXPECT_EQ(GetGraphicScale(png.get(), scale), c.result) << c.ppm;
        EXPECT_EQ(scale, c.scale) << c.ppm;
    }
    TBitmap bitmap;
    int scale = -1;
    EXPECT_FALSE(GetGraphicScale(&bitmap, scale));
    EXPECT_EQ(scale, 1);
}

TEST_F(Switches, TileAndDrawNeverLoopOrDivideOnDegenerateSizes)
{
    // Turns GDI+ off, so these calls go through the other way of drawing.
    Environment::SetGdiPlusAllowed(false);
    TBitmap target;
    target.SetSize(40, 40);
    // A 1-pixel image at 144 ppi: its tile would be 0 pixels wide; it is kept at 1.
    auto tiny = SolidPng(1, 1, 0xFF0000, 5669);
    TileGraphic(target.Canvas(), tiny.get(), Bounds(0, 0, 40, 40), false);
    // The far corner turns red only if the tiling went on to the end in both directions.
    EXPECT_EQ(target.Canvas().Pixel(39, 39), static_cast<TColor>(RGB(255, 0, 0)));
    // Empty rectangles draw nothing.
    target.Canvas().Brush().SetColor(clWhite);
    target.Canvas().FillRect(Bounds(0, 0, 40, 40));
    auto red = SolidPng(8, 8, 0xFF0000);
    DrawGraphic(target.Canvas(), red.get(), Bounds(5, 5, 0, 0));
    TileGraphic(target.Canvas(), red.get(), Bounds(5, 5, 0, 10), true);
    TKIcon none;
    // Both the icon, which has no image, and the rectangle are empty, while the flags ask for a
    // ratio worked out from such sizes.
    DrawIconImage(target.Canvas(), Bounds(0, 0, 0, 0), &none, difStretch | difAspectRatio);
    EXPECT_EQ(target.Canvas().Pixel(5, 5), static_cast<TColor>(RGB(255, 255, 255)));
}

TEST_F(Switches, DrawGraphicBlendsTransparencyWithAndWithoutGdiPlus)
{
    // Both ways of drawing must give the same picture, at equal size and stretched.
    for (bool gdiplus : {true, false}) {
        Environment::SetGdiPlusAllowed(gdiplus);
        TBitmap target;
        target.SetSize(20, 20);
        target.Canvas().Brush().SetColor(RGB(0, 0, 255));
        target.Canvas().FillRect(Bounds(0, 0, 20, 20));
        auto png = SolidPng(10, 10, 0x00FF00);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 5; ++x)
                png->AlphaScanline(y)[x] = 0; // left half transparent
        DrawGraphic(target.Canvas(), png.get(), Bounds(0, 0, 10, 10)); // same size
        DrawGraphic(target.Canvas(), png.get(), Bounds(0, 10, 20, 10)); // stretched
        // The border between the halves is at x = 5 in the first drawing and at x = 10 in the one
        // stretched to 20. The points 2 and 8, then 3 and 17, keep clear of it, where stretching
        // may mix the colours.
        EXPECT_EQ(target.Canvas().Pixel(2, 5), static_cast<TColor>(RGB(0, 0, 255))) << gdiplus;
        EXPECT_EQ(target.Canvas().Pixel(8, 5), static_cast<TColor>(RGB(0, 255, 0))) << gdiplus;
        EXPECT_EQ(target.Canvas().Pixel(3, 15), static_cast<TColor>(RGB(0, 0, 255))) << gdiplus;
        EXPECT_EQ(target.Canvas().Pixel(17, 15), static_cast<TColor>(RGB(0, 255, 0))) << gdiplus;
    }
}

TEST_F(Switches, AlphaBlendLayerKeepsOrBlendsTheTarget)
{
    TBitmap target;
    target.SetSize(10, 10);
    target.Canvas().Brush().SetColor(RGB(0, 0, 0));
    target.Canvas().FillRect(Bounds(0, 0, 10, 10));
    {
        TxAlphaBlendBitmap layer(target.Canvas(), 10, 10, 150); // clamped to 100: draws straight through
        // At full opacity there is nothing to blend, so the layer hands out the target's own
        // canvas.
        EXPECT_EQ(&layer.Canvas(), &target.Canvas());
    }
    {
        // The layer reaches the target when it is destroyed, so the braces must close before the
        // pixels are read.
        TxAlphaBlendBitmap layer(target.Canvas(), 10, 10, 50);
        layer.Canvas().Brush().SetColor(RGB(255, 255, 255));
        layer.Canvas().FillRect(Bounds(0, 0, 10, 10));
    }
    int level = GetRValue(target.Canvas().Pixel(5, 5));
    // Half of white over black is 127.5; the slack covers rounding in the blend.
    EXPECT_NEAR(level, 127, 2);
    {
        TxAlphaBlendBitmap layer(target.Canvas(), 10, 10, -5); // 0: the target keeps its look
        layer.Canvas().Brush().SetColor(RGB(255, 0, 0));
        layer.Canvas().FillRect(Bounds(0, 0, 10, 10));
    }
    // The red fill must leave no trace: it would push the red channel up to 255 and the green one
    // down to 0, so both are compared with the level from before.
    EXPECT_NEAR(GetRValue(target.Canvas().Pixel(5, 5)), level, 1);
    EXPECT_NEAR(GetGValue(target.Canvas().Pixel(5, 5)), level, 1);
}

TEST_F(Switches, CursorHeightOfTheArrowIsWithinTheCursor)
{
    int h = GetCursorHeight(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_GT(h, 0);
    // SM_CYCURSOR is the height of the whole cursor image, so it is the upper limit for the part
    // that shows.
    EXPECT_LE(h, GetSystemMetrics(SM_CYCURSOR));
}

// ---- PNG button

namespace {
// A white form with one button at (10, 10). The form owns the button, so the bare pointer is valid
// as long as Form is and must not be deleted.
struct ButtonFixture {
    std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
    TxPngButton* Button;
    ButtonFixture(int w, int h)
    {
        Form->SetBounds(0, 0, 200, 120);
        Form->SetColor(RGB(255, 255, 255));
        Button = new TxPngButton(Form.get());
        Button->SetParent(Form.get());
        Button->SetBounds(10, 10, w, h);
        // Creates the window without showing it, which is enough for sending messages and for
        // WM_PRINT.
        Form->HandleNeeded();
    }
    // No PRF_CHILDREN is needed: the button has no window of its own and is painted as part of the
    // form. For the same reason the tests send mouse messages to the form, in the form's
    // coordinates.
    Pixels Paint() { return PaintToMemory(Form.get(), PRF_CLIENT | PRF_ERASEBKGND); }
};
} // namespace

TEST_F(Switches, PngButtonCentresItsImageAtItsResolutionAndGreysItWhenDisabled)
{
    Environment::SetThemesEnabled(false);
    for (bool gdiplus : {true, false}) {
        Environment::SetGdiPlusAllowed(gdiplus);
        ButtonFixture f(30, 30);
        auto png = SolidPng(16, 10, 0xFF0000, 5669); // 144 ppi: shown 8 x 5
        f.Button->SetPngGlyph(png.get());
        // The button keeps a copy: changing the source changes nothing.
        png->Scanline(0)[2] = 0;
        // Frame 2 pixels wide; the image centred in the 26 x 26 inside: at (21, 22), 8 x 5.
        TRect box = BoxOf(f.Paint(), Reddish);
        // Halving the image may blend its edges with the background, so each side has a pixel of
        // slack and the width only a lower limit.
        EXPECT_NEAR(box.Left, 21, 1) << gdiplus;
        EXPECT_NEAR(box.Top, 22, 1) << gdiplus;
        EXPECT_NEAR(box.Right, 29, 1) << gdiplus;
        EXPECT_NEAR(box.Bottom, 27, 1) << gdiplus;
        EXPECT_GE(box.Width(), 6);

        // Pressed: the image moves one pixel right and down.
        SendMessageW(f.Form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
        EXPECT_EQ(f.Button->State(), bsDown);
        TRect pressed = BoxOf(f.Paint(), Reddish);
        // Compared exactly: both boxes come from the same drawing, so the blended edges are the
        // same and only the shift remains.
        EXPECT_EQ(pressed.Left, box.Left + 1);
        EXPECT_EQ(pressed.Top, box.Top + 1);
        bool clicked = false;
        // Set between press and release, so it is the release that must fire the click.
        f.Button->OnClick = [&](TObject*) { clicked = true; };
        SendMessageW(f.Form->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
        EXPECT_TRUE(clicked);
        EXPECT_EQ(f.Button->State(), bsUp);

        // Disabled: the same place, in grey (red's intensity), transparency kept.
        f.Button->SetEnabled(false);
        Pixels px = f.Paint();
        EXPECT_TRUE(BoxOf(px, Reddish).IsEmpty());
        // (25, 24) is in the middle of the 8 x 5 image at (21, 22), away from its blended edges.
        COLORREF c = px.At(25, 24);
        // The channels are weighted: a plain average would give 255 / 3 = 85 for pure red and pure
        // blue alike, while red is expected near 60 and blue, below, near 20.
        EXPECT_NEAR(Pixels::R(c), 60, 6);
        EXPECT_NEAR(Pixels::G(c), Pixels::R(c), 2);
        EXPECT_NEAR(Pixels::B(c), Pixels::R(c), 2);
        COLORREF corner = px.At(14, 14); // inside the frame, outside the image: the button face
        EXPECT_EQ(corner, GetSysColor(COLOR_BTNFACE));

        // A new image while disabled shows in its own grey, set whole or changed in place.
        f.Button->SetPngGlyph(SolidPng(16, 10, 0x0000FF, 5669).get()); // blue: a darker grey
        c = f.Paint().At(25, 24);
        EXPECT_NEAR(Pixels::R(c), 20, 8);
        EXPECT_NEAR(Pixels::G(c), Pixels::R(c), 2);
        // Assign goes to the glyph directly and past the button's setter, so a grey picture made
        // for the blue image must not be used again.
        f.Button->PngGlyph()->Assign(*SolidPng(16, 10, 0xFFFFFF, 5669)); // white stays white
        c = f.Paint().At(25, 24);
        EXPECT_GT(Pixels::R(c), 240);
        EXPECT_NEAR(Pixels::G(c), Pixels::R(c), 2);
    }
}

TEST_F(Switches, PngButtonWithCaptionPutsTheImageInABoxAtTheLeft)
{
    Environment::SetThemesEnabled(false);
    ButtonFixture f(120, 24);
    auto png = SolidPng(16, 16, 0xFF0000); // no density: 16 x 16
    f.Button->SetPngGlyph(png.get());
    f.Button->SetCaption(u"Browse");
    // Blue letters beside a red image let both be found by colour in the same picture.
    f.Button->Font().SetColor(RGB(0, 0, 255));
    Pixels px = f.Paint();
    // Box 16 + 8 wide at the left end, full height: the image at x = 4, y = (24 - 16) / 2.
    TRect box = BoxOf(px, Reddish);
    // Compared exactly, because the image is drawn at its own size and has no blended edges.
    EXPECT_EQ(box, Bounds(10 + 4, 10 + 4, 16, 16));
    // Text from 16 + 10 pixels in.
    TRect text = BoxOf(px, [](COLORREF c) { return GetBValue(c) > 150 && GetRValue(c) < 100 && GetGValue(c) < 100; });
    // The first letter may begin a little to the right of the text's start, so up to 3 pixels more
    // are allowed.
    EXPECT_GE(text.Left, 10 + 26);
    EXPECT_LT(text.Left, 10 + 26 + 4);
    EXPECT_FALSE(text.IsEmpty());
}

TEST_F(Switches, PngButtonReportsTheMouseEnteringAndLeaving)
{
    ButtonFixture f(30, 30);
    int entered = 0, left = 0;
    // Adds 1 only when the sender is the button itself, so a call with the wrong sender isn't
    // counted.
    f.Button->OnMouseEnter = [&](TObject* s) { entered += s == f.Button; };
    f.Button->OnMouseLeave = [&](TObject* s) { left += s == f.Button; };
    SendMessageW(f.Form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(15, 15));
    EXPECT_TRUE(f.Button->MouseInControl());
    // Still on the form but outside the button, which covers 10 to 40 in both directions. The form
    // gets the message, and the button must learn of it that the mouse has left.
    SendMessageW(f.Form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 80));
    EXPECT_FALSE(f.Button->MouseInControl());
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
}

// ---- combo edit

namespace {
// A form with one combo edit, 353 x 21 at (8, 34), and a count of its button clicks. The form owns
// the edit.
struct ComboFixture {
    std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
    TxComboEdit* Edit;
    int Clicks = 0;
    ComboFixture()
    {
        Form->SetBounds(100, 100, 400, 120);
        Edit = new TxComboEdit(Form.get());
        Edit->SetParent(Form.get());
        Edit->SetBounds(8, 34, 353, 21);
        // The handler keeps this, so the fixture has to stay where it was made; the tests hold it
        // as a local variable and don't move it.
        Edit->OnButtonClick = [this](TObject* sender) { Clicks += sender == Edit; };
        Form->HandleNeeded();
    }
    HWND Wnd() { return Edit->Handle(); }
    int Lines() { return static_cast<int>(SendMessageW(Wnd(), EM_GETLINECOUNT, 0, 0)); }
};

void SetClipboardText(const wchar_t* text)
{
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The terminating null must be copied too, since CF_UNICODETEXT ends at it.
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    // SetClipboardData takes only memory allocated as movable.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(mem), text, bytes);
    GlobalUnlock(mem);
    // From here on the memory belongs to the system and must not be freed by the test.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
}
} // namespace

TEST_F(Switches, ComboEditLaysOutItsButtonByThemeAndVersion)
{
    // The Windows 7 look needs both themes and version 6.1: themes with version 10 give the other
    // layout, and so does 6.1 without themes.
    struct Case {
        bool themes;
        int major;
        bool windows7Look;
    } cases[] = {{true, 6, true}, {false, 6, false}, {true, 10, false}, {false, 10, false}};
    for (const Case& c : cases) {
        Environment::SetThemesEnabled(c.themes);
        // The minor version is 1 only for major 6, which makes the versions 6.1 and 10.0.
        Environment::SetWindowsVersion(Environment::TWindowsVersion{c.major, c.major == 6 ? 1 : 0, 7601});
        ComboFixture f;
        TWinControl* panel = f.Edit->ButtonPanel();
        int w = panel->Width();
        EXPECT_GT(w, 0);
        // In client coordinates: the field is 353 x 21 with a border of 2, so its inside is 349 x
        // 17. The ordinary panel fills the right end of that, from 349 - w, 17 high. In the
        // Windows 7 look it reaches one pixel into the border on three sides: top -1, height 19,
        // right end at 350.
        if (c.windows7Look)
            EXPECT_EQ(panel->BoundsRect(), Bounds(353 - w - 3, -1, w, 19));
        else
            EXPECT_EQ(panel->BoundsRect(), Bounds(353 - w - 4, 0, w, 17));
        EXPECT_EQ(f.Edit->Button()->BoundsRect(), Bounds(0, 0, w, panel->Height()));
        RECT r;
        SendMessageW(f.Wnd(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
        // The text area has to end at least 2 pixels before the button, or long text would run
        // underneath it.
        EXPECT_LE(r.right, f.Edit->ClientWidth() - w - 2);
        EXPECT_TRUE(IsWindowVisible(panel->Handle()) || !IsWindowVisible(f.Form->Handle()));
    }
}

TEST_F(Switches, ComboEditShowsItsEllipsisInsideTheBorder)
{
    for (bool themes : {false, true}) {
        Environment::SetThemesEnabled(themes);
        ComboFixture f;
        f.Edit->SetText(u"");
        Pixels panel = PaintToMemory(f.Edit->ButtonPanel());
        // The 16 x 10 ellipsis at 144 ppi: three dark dots in a 8 x 5 box, centred in the button.
        TRect dots = BoxOf(panel, [](COLORREF c) { return GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90; });
        // Must stop the test here: an empty box has width and height 0 and would pass both upper
        // limits below.
        ASSERT_FALSE(dots.IsEmpty()) << themes;
        EXPECT_LE(dots.Width(), 8);
        EXPECT_LE(dots.Height(), 5);
        EXPECT_NEAR((dots.Left + dots.Right) / 2, panel.W / 2, 2);
    }
}

TEST_F(Switches, ComboEditKeysFireTheButtonAsAUserExpects)
{
    ComboFixture f;
    // held is what GetKeyState will report and alt the kind of message sent; the two have to
    // agree, as they do on a real keyboard. Alt+Down fires the button even with Shift, and F4 only
    // without a modifier, so Alt+F4 is left for closing the window.
    struct Case {
        std::initializer_list<int> held;
        WORD key;
        bool alt;
        int clicks;
    } cases[] = {
        {{VK_MENU}, VK_DOWN, true, 1},  {{VK_MENU, VK_SHIFT}, VK_DOWN, true, 1}, {{}, VK_F4, false, 1},
        {{VK_SHIFT}, VK_F4, false, 0},  {{VK_CONTROL}, VK_F4, false, 0},         {{VK_MENU}, VK_F4, true, 0},
        {{}, VK_DOWN, false, 0},
    };
    for (const Case& c : cases) {
        f.Clicks = 0;
        HoldKeys(c.held);
        PressKey(f.Wnd(), c.key, c.alt);
        EXPECT_EQ(f.Clicks, c.clicks) << c.key << " alt " << c.alt;
    }
    // The keyboard state belongs to the thread and not to the fixture, so a key left down would
    // still be held in later tests.
    HoldKeys({});
}

TEST_F(Switches, ComboEditKeepsOneLine)
{
    ComboFixture f;
    auto* ok = new TButton(f.Form.get());
    ok->SetParent(f.Form.get());
    ok->SetBounds(8, 70, 75, 25);
    ok->SetDefault(true);
    int defaults = 0;
    ok->OnClick = [&](TObject*) { ++defaults; };
    f.Edit->SetText(u"C:\\Data");
    f.Form->Show();
    // The Enter that follows is posted because a sent message goes straight to the field and would
    // miss the loop's step that looks for a default button.
    f.Edit->SetFocus();
    // Enter goes to the form's default button, through the message loop as typed.
    PostMessageW(f.Wnd(), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(f.Wnd(), WM_CHAR, 13, 1);
    Pump();
    // One Enter is two messages, the key and its character, yet it may press the button only once.
    EXPECT_EQ(defaults, 1);
    // A carriage return or line feed that reaches the field inserts nothing.
    SendMessageW(f.Wnd(), WM_CHAR, 13, 1);
    // Sent directly, these two pass by the message loop, so here it is the field itself that has
    // to refuse them.
    SendMessageW(f.Wnd(), WM_CHAR, 10, 1);
    EXPECT_EQ(f.Edit->Text(), u"C:\\Data");
    EXPECT_EQ(f.Lines(), 1);
    // Pasted text with line breaks stays on one line.
    SetClipboardText(L"C:\\one\r\ntwo\n");
    // Selects the whole text, so the paste replaces it.
    SendMessageW(f.Wnd(), EM_SETSEL, 0, -1);
    SendMessageW(f.Wnd(), WM_PASTE, 0, 0);
    // The pair CR LF becomes one blank and the lone LF at the end another.
    EXPECT_EQ(f.Edit->Text(), u"C:\\one two ");
    EXPECT_EQ(f.Lines(), 1);
    // Read-only: cut and paste change nothing.
    f.Edit->SetReadOnly(true);
    // With everything selected, a cut that got through would leave the field empty.
    SendMessageW(f.Wnd(), EM_SETSEL, 0, -1);
    SendMessageW(f.Wnd(), WM_CUT, 0, 0);
    SendMessageW(f.Wnd(), WM_PASTE, 0, 0);
    EXPECT_EQ(f.Edit->Text(), u"C:\\one two ");
    // The answer lacks DLGC_WANTALLKEYS, with which the field would claim Enter and Tab for itself
    // and keep them from the form.
    EXPECT_EQ(SendMessageW(f.Wnd(), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
}

TEST_F(Switches, ComboEditPasteKeepsTheBlanksAsPasted)
{
    ComboFixture f;
    const struct {
        const wchar_t* clip;
        std::u16string_view text;
    } cases[] = {
        {L"abc ", u"abc "},
        {L"  two  words  ", u"  two  words  "},
        {L"C:\\Menus\\\r\n", u"C:\\Menus\\ "}, // a line break still becomes a blank
        {L"a\r\n\r\nb\n", u"a  b "},
    };
    // Each line break gives one blank, as CR LF or as LF alone: the last case, a, two breaks, b
    // and a break, makes 5 characters. Blanks at either end and double ones must survive.
    for (const auto& c : cases) {
        f.Edit->SetText(u"");
        SetClipboardText(c.clip);
        SendMessageW(f.Wnd(), WM_PASTE, 0, 0);
        EXPECT_EQ(f.Edit->Text(), c.text);
        DWORD start = 0, end = 0;
        // The pointers return both ends as full numbers; the message's own result has only 16 bits
        // for each.
        SendMessageW(f.Wnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, c.text.size()); // the caret after the last pasted character
        EXPECT_EQ(end, c.text.size());
        EXPECT_EQ(f.Lines(), 1);
    }
}

TEST_F(Switches, ChessBoardTileIsSixtyFourPixelsOfEightPixelSquares)
{
    HMODULE module = GetModuleHandleW(nullptr);
    // Looks in the running program itself, so the resource has to be linked into the test.
    HRSRC res = FindResourceW(module, L"X_CHESS_BOARD", L"PNG");
    ASSERT_TRUE(res);
    auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
    const std::string file(reinterpret_cast<const char*>(bytes), SizeofResource(module, res));
    // The chunks as stored: no resolution chunk, so the tile shows at its pixel size.
    std::vector<std::string> chunks;
    // A PNG file starts with 8 signature bytes. Each chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, so the next begins 12 + length further on: after a first chunk
    // of 13 data bytes, 8 + 25 = 33. The condition makes sure that length and type can be read.
    for (size_t at = 8; at + 8 <= file.size();) {
        // The length is stored with its highest byte first. Where char is signed, a byte of 0x80
        // or more would become negative, so each goes through uint8_t before it is widened.
        const uint32_t length = uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
                                uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        chunks.push_back(file.substr(at + 4, 4));
        at += 12 + length;
    }
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "pHYs"), 0);
    auto tile = LoadPNGResource(module, u"X_CHESS_BOARD", u"PNG");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->Width(), 64);
    EXPECT_EQ(tile->Height(), 64);
    EXPECT_EQ(tile->Header().BitDepth, 8);
    EXPECT_EQ(tile->Header().ColorType, COLOR_RGBALPHA);
    // Bad pixels are counted, so a wrong tile gives one failure and not up to 4096.
    int wrong = 0;
    for (int y = 0; y < tile->Height(); ++y)
        for (int x = 0; x < tile->Width(); ++x) {
            // Squares alternate in both directions and start with white: (0, 0) gives 0 + 0, even,
            // so 255; (9, 1) gives 1 + 0, odd, so 222.
            const uint8_t want = ((x / 8 + y / 8) % 2 == 0) ? 255 : 222;
            const uint8_t* bgr = tile->Scanline(y) + x * 3;
            wrong += bgr[0] != want || bgr[1] != want || bgr[2] != want || tile->AlphaScanline(y)[x] != 255;
        }
    EXPECT_EQ(wrong, 0);

    // The image view lays it behind its picture from its top-left corner.
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 100, 100);
    auto* view = new TxImageEx(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 40, 40);
    view->SetShowChessBoard(true);
    form->HandleNeeded();
    Pixels px = PaintToMemory(form.get(), PRF_CLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
    // The view sits at (0, 0) of the form, so the form's points are also the tile's. Here the
    // square numbers add up to an even sum, as 4 + 4 for (33, 33); in the list below to an odd
    // one, as 4 + 3 for (39, 31).
    for (auto [x, y] : {std::pair{1, 1}, {7, 7}, {9, 9}, {17, 1}, {33, 33}})
        EXPECT_EQ(px.At(x, y), RGB(255, 255, 255)) << x << "," << y;
    for (auto [x, y] : {std::pair{9, 1}, {1, 9}, {15, 6}, {25, 1}, {39, 31}})
        EXPECT_EQ(px.At(x, y), RGB(222, 222, 222)) << x << "," << y;
}

TEST_F(Switches, ComboEditButtonClickFocusesTheFieldAndDisablingDisablesIt)
{
    ComboFixture f;
    auto* other = new TEdit(f.Form.get());
    other->SetParent(f.Form.get());
    other->SetBounds(8, 70, 100, 21);
    f.Form->Show();
    // The focus starts in another field, so that finding it in the combo edit later proves that
    // the click moved it.
    other->SetFocus();
    HWND panel = f.Edit->ButtonPanel()->Handle();
    // On the screen the button shows at the field's right end.
    Pump();
    EXPECT_TRUE(IsWindowVisible(panel));
    RECT pr, er;
    GetWindowRect(panel, &pr);
    GetWindowRect(f.Wnd(), &er);
    // A panel with its top at -1 reaches one pixel into the field's border of 2, which leaves 1 at
    // the right; otherwise the whole border stays visible.
    EXPECT_EQ(er.right - pr.right, f.Edit->ButtonPanel()->Top() < 0 ? 1 : 2);
    // What reached the window: the ellipsis dots.
    HDC pdc = GetDC(panel);
    int dark = 0;
    for (int y = 0; y < pr.bottom - pr.top; ++y)
        for (int x = 0; x < pr.right - pr.left; ++x) {
            COLORREF c = GetPixel(pdc, x, y);
            dark += GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90;
        }
    ReleaseDC(panel, pdc);
    // Three dots of at least one dark pixel each.
    EXPECT_GE(dark, 3);
    // The button fills its panel from (0, 0), so the click goes to the panel's window, in the
    // panel's coordinates.
    SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(f.Clicks, 1);
    EXPECT_EQ(GetFocus(), f.Wnd());

    // The button is a separate control, so the field has to pass its own state on to it in both
    // directions.
    f.Edit->SetEnabled(false);
    EXPECT_FALSE(f.Edit->Button()->Enabled());
    f.Edit->SetEnabled(true);
    EXPECT_TRUE(f.Edit->Button()->Enabled());
}

TEST_F(Switches, ComboEditSelectsAllWhenTabbedIntoButNotWhenClicked)
{
    ComboFixture f;
    auto* other = new TEdit(f.Form.get());
    other->SetParent(f.Form.get());
    other->SetBounds(8, 70, 100, 21);
    f.Edit->SetText(u"C:\\Some\\Folder");
    f.Form->Show();
    other->SetFocus();
    f.Edit->SetFocus();
    // The whole text: C:\Some\Folder has 14 characters.
    EXPECT_EQ(f.Edit->SelLength(), 14);
    // The focus has to leave first, so that the click is what brings it back and the earlier
    // selection can't be what is measured.
    other->SetFocus();
    SendMessageW(f.Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 8));
    SendMessageW(f.Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(30, 8));
    EXPECT_EQ(GetFocus(), f.Wnd());
    EXPECT_EQ(f.Edit->SelLength(), 0);
}

// ---- double-buffered form and dialog

TEST_F(Switches, DoubleBufferedFormPaintsEverythingOffScreenInOneCopy)
{
    auto form = std::make_unique<TxDoubleBufferedForm>(nullptr);
    // Without a border the client area is the full 120 x 80, so the points read below can be given
    // directly. It is set before the window exists.
    form->BorderStyle = bsNone;
    form->SetBounds(50, 50, 120, 80);
    form->SetColor(RGB(255, 0, 0));
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetBounds(10, 10, 100, 20);
    label->SetCaption(u"WWWW");
    label->Font().SetColor(RGB(0, 0, 255));
    int memoryErases = 0, windowErases = 0;
    TWndMethod original = form->WindowProc;
    form->WindowProc = [&](TMessage& m) {
        if (m.Msg == WM_ERASEBKGND) {
            // The message carries the DC to erase in WParam. A memory DC means that the background
            // is drawn off screen, any other that it goes to the window itself.
            bool memory = GetObjectType(reinterpret_cast<HDC>(m.WParam)) == OBJ_MEMDC;
            (memory ? memoryErases : windowErases)++;
        }
        // Passed on in every case: the handler only counts, and the form still has to do the
        // painting.
        original(m);
    };
    form->Show();
    InvalidateRect(form->Handle(), nullptr, TRUE);
    UpdateWindow(form->Handle());
    // Has to be checked before the erase message sent below: that bitmap's canvas is a memory DC
    // too and would raise the count by itself.
    EXPECT_GE(memoryErases, 1);

    // The erase message alone draws nothing and answers 0.
    TBitmap blue;
    blue.SetSize(120, 80);
    blue.Canvas().Brush().SetColor(RGB(0, 0, 255));
    blue.Canvas().FillRect(Bounds(0, 0, 120, 80));
    EXPECT_EQ(SendMessageW(form->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(blue.Canvas().Handle()), 0), 0);
    // The form's colour is red, so a pixel that is still blue shows that the message drew nothing.
    EXPECT_EQ(blue.Canvas().Pixel(60, 60), static_cast<TColor>(RGB(0, 0, 255)));

    // What reached the window: the form's colour and the label's text.
    HDC dc = GetDC(form->Handle());
    // (100, 70) lies below the label, which ends at y = 30, so it shows the form's own colour.
    EXPECT_EQ(GetPixel(dc, 100, 70), RGB(255, 0, 0));
    int textPixels = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 110; ++x)
            textPixels += GetBValue(GetPixel(dc, x, y)) > 150 && GetRValue(GetPixel(dc, x, y)) < 100;
    ReleaseDC(form->Handle(), dc);
    EXPECT_GT(textPixels, 10);
}

TEST_F(Switches, DialogIsOwnedByItsOwnersWindowOrTheApplication)
{
    TForm owner(nullptr);
    owner.HandleNeeded();
    // Declared after its owner, the dialog is destroyed first, so the owner never gets to free an
    // object on the stack.
    TxDialog dialog(&owner);
    EXPECT_EQ(dialog.Owner(), &owner);
    // There are two kinds of owner: Owner is the component that frees the dialog, GW_OWNER the
    // window that it stays in front of. Both must come from the same form.
    EXPECT_EQ(GetWindow(dialog.Handle(), GW_OWNER), owner.Handle());
    auto* orphan = new TxDialog(nullptr);
    EXPECT_EQ(orphan->Owner(), Application);
    EXPECT_EQ(GetWindow(orphan->Handle(), GW_OWNER), Application->Handle());
    // Application owns this one, so without the delete it would live on after the test.
    delete orphan;
}
