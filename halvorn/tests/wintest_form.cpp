// Halvorn's main form and justified label inside the test process: the form as it is built, and
// the label's lines checked by their pixels.
#include "halvorn/app/Main.h"
#include "halvorn/Res.h"

#include "ui/Environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Builds forms and labels in the test process and checks them in two ways: by asking the label for
// its lines, and by painting its parent form into a bitmap and looking for coloured pixels. The
// label tests go through MakeLabel, then LinesOf or PaintedArea, and InkIn reduces the pixels to a
// left and right edge that can be compared with the label's width. The last test reads the
// properties of the main form instead.
class HalvornForm : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    // Forms made in a test body are locals, so they are already destroyed when this runs.
    void TearDown() override { Environment::ResetAll(); }
};

// What a control looks like: the form painted into a bitmap, the control's area cut out.
struct TPixels {
    int W = 0, H = 0;
    std::vector<COLORREF> P;
    // Row by row with no bounds check: x must lie in 0..W-1 and y in 0..H-1.
    COLORREF At(int x, int y) const { return P[size_t(y) * size_t(W) + size_t(x)]; }
};

// Control must be a direct child of parent and lie wholly inside its client area, since Left and
// Top are used as bitmap coordinates without clipping.
TPixels PaintedArea(TWinControl* parent, TControl* control)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(parent->ClientWidth(), parent->ClientHeight());
    // All three channels are below 128, so Dark() counts an area left unpainted as ink and the
    // tests notice it.
    bmp.Canvas().Brush().SetColor(RGB(1, 2, 3)); // what no drawing leaves
    bmp.Canvas().FillRect(Bounds(0, 0, bmp.Width(), bmp.Height()));
    parent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(bmp.Canvas().Handle()), 0);
    parent->Perform(WM_PAINT, reinterpret_cast<WPARAM>(bmp.Canvas().Handle()), 0);
    // GDI may batch drawing calls. The pixels are read straight from memory below, so the batch
    // has to be finished first.
    GdiFlush();
    TPixels px{control->Width(), control->Height(), {}};
    for (int y = 0; y < px.H; ++y) {
        auto* row = static_cast<const uint32_t*>(bmp.ScanLine(control->Top() + y));
        for (int x = 0; x < px.W; ++x) {
            uint32_t v = row[control->Left() + x];
            // A 32-bit bitmap pixel holds red in bits 16-23, while a COLORREF holds it in the
            // lowest byte. So 0x00FF8000 becomes RGB(255, 128, 0); the top byte is dropped.
            px.P.push_back(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
        }
    }
    return px;
}

// Ink of a band of rows: the leftmost and rightmost columns holding the colour, -1 when none.
struct TInk {
    int Left = -1, Right = -1;
};
// The band runs from top up to but not including bottom and is clipped to the picture, so a band
// wholly outside it gives -1 for both edges.
TInk InkIn(const TPixels& px, int top, int bottom, const std::function<bool(COLORREF)>& isInk)
{
    TInk ink;
    for (int y = std::max(top, 0); y < std::min(bottom, px.H); ++y)
        for (int x = 0; x < px.W; ++x)
            if (isInk(px.At(x, y))) {
                // Left starts at -1, which is below any column, so the first hit has to be taken
                // explicitly; for Right, max is enough.
                if (ink.Left < 0 || x < ink.Left)
                    ink.Left = x;
                ink.Right = std::max(ink.Right, x);
            }
    return ink;
}

// All channels must be dark, so the pale pixels of smoothed glyph edges don't count as ink.
bool Dark(COLORREF c) { return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128; }

class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner) : TForm(owner)
    {
        SetColor(clBtnFace);
        Font().SetName(u"Tahoma");
        Font().SetHeight(-11);
        SetClientSize(400, 200);
    }
};

// Label is a plain pointer, created with Form as its owner and never deleted here. Use it only
// while Form is alive.
struct TLabelOnForm {
    std::unique_ptr<TTestForm> Form;
    TJstLabel* Label;
    int LineHeight = 0;
};

TLabelOnForm MakeLabel(const WideString& caption, int width, int height)
{
    TLabelOnForm l;
    l.Form = std::make_unique<TTestForm>(Application);
    l.Label = new TJstLabel(l.Form.get());
    l.Label->SetParent(l.Form.get());
    l.Label->SetBounds(10, 10, width, height);
    l.Label->SetCaption(caption);
    // The form needs its window before PaintedArea sends it paint messages.
    l.Form->HandleNeeded();
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, l.Label->Font().Handle());
    SIZE size{};
    // Only the height is used. It is the line pitch by which the tests divide the picture into
    // bands.
    GetTextExtentPoint32A(dc, "Wg", 2, &size);
    // The old font goes back before the DC is released, so the label's font isn't left selected in
    // it.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    l.LineHeight = size.cy;
    return l;
}

// The lines the label makes, measured with its own font.
std::vector<TLineObj> LinesOf(TLabelOnForm& l)
{
    HDC dc = GetDC(nullptr);
    // Outside painting the canvas has no DC of its own to measure with, so it borrows the
    // screen's, with the label's font selected.
    l.Label->Canvas().SetHandle(dc);
    SelectObject(dc, l.Label->Font().Handle());
    auto lines = l.Label->BuildLines(WideToAnsi(l.Label->Caption()), l.Label->Width());
    // Detached before the release, so that the canvas doesn't keep a handle that is no longer
    // valid.
    l.Label->Canvas().SetHandle(nullptr);
    ReleaseDC(nullptr, dc);
    return lines;
}

TEST_F(HalvornForm, JustifiedLinesReachTheRightEdgeExceptTheLastOfAParagraph)
{
    const int width = 353;
    TLabelOnForm l = MakeLabel(SExplanation, width, 97);
    std::vector<TLineObj> lines = LinesOf(l);
    ASSERT_GE(lines.size(), 4u);
    ASSERT_LE(lines.size() * size_t(l.LineHeight), 97u) << "the explanation fits the designed height";
    TPixels px = PaintedArea(l.Form.get(), l.Label);
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k) + ": " + lines[k].LineText());
        TInk ink = InkIn(px, int(k) * l.LineHeight, int(k + 1) * l.LineHeight, Dark);
        ASSERT_GE(ink.Left, 0) << "nothing drawn";
        EXPECT_LE(ink.Left, 1) << "lines start at the left edge";
        // Every line but the last must be stretched, so this holds only while the explanation is a
        // single paragraph.
        if (k + 1 < lines.size()) {
            EXPECT_GT(lines[k].Gaps(), 0);
            // Stretched: ends at the edge, less a pixel or two that the gaps can't share and the
            // last glyph's own side bearing.
            EXPECT_GE(ink.Right, width - 4);
            // Columns count from 0, so with a width of 353 the ink must end in columns 349 to 352.
            EXPECT_LE(ink.Right, width - 1);
        } else {
            EXPECT_EQ(lines[k].Gaps(), 0);
            EXPECT_LT(ink.Right, width - 40) << "the last line keeps its natural width";
        }
    }
    // Nothing below the last line.
    EXPECT_LT(InkIn(px, int(lines.size()) * l.LineHeight, px.H, Dark).Left, 0);
}

TEST_F(HalvornForm, HardBreaksLongWordsAndEmptyCaption)
{
    struct Case {
        const char* what;
        const char* caption;
        int width;
        // Left empty when the pieces depend on the font's widths; only their joined text is
        // checked then. The empty caption is different: it expects one line with no text.
        std::vector<std::string> lines;
    } cases[] = {
        {"a hard break starts a new paragraph", "one two\r\nthree", 300, {"one two", "three"}},
        {"a line feed alone stays in the line", "one\ntwo", 300, {"one\ntwo"}},
        {"a word wider than the label is cut", "abcdefghijklmnopqrstuvwxyz", 60, {}},
        {"an empty caption", "", 300, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLabelOnForm l = MakeLabel(AnsiToWide(c.caption), c.width, 60);
        std::vector<TLineObj> lines = LinesOf(l);
        if (!c.lines.empty()) {
            ASSERT_EQ(lines.size(), c.lines.size());
            for (size_t k = 0; k < lines.size(); ++k)
                EXPECT_EQ(lines[k].LineText(), c.lines[k]);
        } else {
            // Cut, not lost or doubled: the pieces give the word back.
            std::string joined;
            for (const TLineObj& line : lines)
                joined += line.LineText();
            // Without this, a word left whole on one line would pass the joined comparison too.
            EXPECT_GT(lines.size(), 1u);
            EXPECT_EQ(joined, c.caption);
        }
        TPixels px = PaintedArea(l.Form.get(), l.Label);
        TInk ink = InkIn(px, 0, px.H, Dark);
        if (std::string(c.caption).empty())
            EXPECT_LT(ink.Left, 0) << "an empty caption draws nothing";
        else
            EXPECT_LE(ink.Right, c.width - 1) << "nothing drawn past the label";
    }
}

TEST_F(HalvornForm, DisabledLabelDrawsShadowWithAHighlightCopyBelowRight)
{
    TLabelOnForm l = MakeLabel(u"Disabled text", 200, 30);
    l.Label->SetEnabled(false);
    TPixels px = PaintedArea(l.Form.get(), l.Label);
    // System colour constants are turned into real RGB values, since they are compared exactly
    // with painted pixels.
    const COLORREF shadow = ColorToRGB(clBtnShadow);
    const COLORREF highlight = ColorToRGB(clBtnHighlight);
    auto isShadow = [&](COLORREF c) { return c == shadow; };
    auto isHighlight = [&](COLORREF c) { return c == highlight; };
    TInk dark = InkIn(px, 0, px.H, isShadow);
    TInk light = InkIn(px, 0, px.H, isHighlight);
    ASSERT_GE(dark.Left, 0) << "the text in the shadow colour";
    ASSERT_GE(light.Left, 0) << "its highlight copy";
    // The copy sticks out one pixel right of and below the text (glyph edges may be smoothed).
    EXPECT_EQ(light.Right, dark.Right + 1);
    // Tests one-row bands from the top down; the last hit wins, and -1 means the colour is
    // nowhere.
    auto lastRow = [&](const std::function<bool(COLORREF)>& is) {
        int last = -1;
        for (int y = 0; y < px.H; ++y)
            if (InkIn(px, y, y + 1, is).Left >= 0)
                last = y;
        return last;
    };
    EXPECT_EQ(lastRow(isHighlight), lastRow(isShadow) + 1);
    // Nothing in the enabled text's colour.
    EXPECT_LT(InkIn(px, 0, px.H, [&](COLORREF c) { return c == ColorToRGB(l.Label->Font().Color()); }).Left, 0);
}

TEST_F(HalvornForm, AutoSizeMakesTheLabelAsTallAsItsLines)
{
    // A height of 10 is too small for the text, so the height checked below can only come from the
    // automatic sizing.
    TLabelOnForm l = MakeLabel(SExplanation, 200, 10);
    l.Label->SetAutoSize(true);
    const size_t count = LinesOf(l).size();
    EXPECT_GT(count, 5u);
    EXPECT_EQ(l.Label->Height(), int(count) * l.LineHeight);
    // Only the height may follow the text; the width decides where lines break and has to stay.
    EXPECT_EQ(l.Label->Width(), 200);
}

TEST_F(HalvornForm, BuiltAsDesigned)
{
    std::unique_ptr<TfrmMain> form(new TfrmMain(Application));
    EXPECT_EQ(Application->Title(), u"Halvorn");
    EXPECT_EQ(form->Caption(), u"Halvorn");
    EXPECT_EQ(form->ClientWidth(), 369);
    EXPECT_EQ(form->ClientHeight(), 245);
    // The explanation: the justified label in the designed one's place, the designed one hidden.
    EXPECT_FALSE(form->lblText->Visible());
    ASSERT_TRUE(form->jstText->Visible());
    // The justified label takes its bounds from the hidden one, so moving one without the other
    // fails here.
    EXPECT_EQ(form->jstText->BoundsRect(), form->lblText->BoundsRect());
    EXPECT_EQ(form->jstText->Caption(), SExplanation);
    EXPECT_EQ(form->jstText->Parent(), form.get());
    // Fields and buttons in tab order.
    EXPECT_LT(form->edtSource->TabOrder(), form->edtTarget->TabOrder());
    EXPECT_LT(form->edtTarget->TabOrder(), form->btnConvert->TabOrder());
    EXPECT_LT(form->btnConvert->TabOrder(), form->btnClose->TabOrder());
    EXPECT_EQ(form->Label1->FocusControl, form->edtSource);
    EXPECT_EQ(form->Label2->FocusControl, form->edtTarget);
    EXPECT_EQ(form->btnConvert->Caption(), u"&Convert");
    EXPECT_EQ(form->btnClose->Caption(), u"Cl&ose");
    // The dialogs.
    EXPECT_EQ(form->dlgOpen->DefaultExt, u"exe");
    EXPECT_EQ(form->dlgOpen->Filter, u"Executable Files (*.exe)|*.exe");
    EXPECT_TRUE(form->dlgOpen->Options & OpenOption(ofFileMustExist));
    EXPECT_EQ(form->dlgSave->DefaultExt, u"qnt");
    EXPECT_EQ(form->dlgSave->Filter, u"Menu Data Files (*.qnt)|*.qnt");
    EXPECT_FALSE(form->dlgSave->Options & OpenOption(ofFileMustExist));
    // The system menu's About item and the drop acceptance.
    HMENU menu = GetSystemMenu(form->Handle(), FALSE);
    // Zero-filled, so a missing menu item reads as an empty string and fails the comparison.
    wchar_t item[64] = {};
    GetMenuStringW(menu, IDM_ABOUT, item, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(item), L"&About...");
    // The extended style bit is how Windows marks a window that accepts dropped files.
    EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_EQ(form->AboutInfo.Version, u"v1.2");
    EXPECT_EQ(form->AboutInfo.Description, u"Reverse stand-alone executables");
}

} // namespace
