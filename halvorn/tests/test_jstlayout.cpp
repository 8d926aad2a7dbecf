// Wrapping and stretching of the justified label, measured with a fixed fake font.
#include "halvorn/JstLayout.h"
#include "halvorn/Res.h"
#include "rtl/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

// Space 3 px, tab 3, 'W' 30, 'i' 2, everything else 6.
int32_t CharWidth(char c)
{
    switch (c) {
    case ' ':
    case '\t': return 3;
    case 'W': return 30;
    case 'i': return 2;
    default: return 6;
    }
}

int32_t Width(std::string_view s)
{
    int32_t w = 0;
    for (char c : s)
        w += CharWidth(c);
    return w;
}

std::vector<TLineObj> Build(const AnsiString& text, int32_t width) { return BuildLines(text, width, Width); }

std::vector<std::string> Texts(const std::vector<TLineObj>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.LineText());
    return out;
}

std::vector<int32_t> Extents(std::string_view s)
{
    std::vector<int32_t> e;
    int32_t sum = 0;
    for (char c : s)
        e.push_back(sum += CharWidth(c));
    return e;
}

int32_t Distributed(const TLineObj& line)
{
    int32_t sum = 0;
    for (int32_t j = 0; j < line.Gaps(); ++j)
        sum += line.GapExtra(j);
    return sum;
}

TEST(JstLayout, ThreeLineParagraph)
{
    // "aaaa bbbb cccc" is 78 px; with the space after it (one character beyond) 81 still fits.
    auto lines = Build("aaaa bbbb cccc dddd eeee ffff gg", 81);
    ASSERT_EQ(Texts(lines), (std::vector<std::string>{"aaaa bbbb cccc", "dddd eeee ffff", "gg"}));
    for (int k : {0, 1}) {
        EXPECT_EQ(lines[k].Extra(), 3);
        EXPECT_EQ(lines[k].Gaps(), 2);
        auto e = Extents(lines[k].LineText());
        auto adv = LineAdvances(lines[k], e.data(), static_cast<int32_t>(e.size()));
        // Ends at the right edge, less what the gaps leave undistributed (3 over 2 gaps: 1 + 1).
        EXPECT_EQ(Distributed(lines[k]), 2);
        EXPECT_EQ(std::accumulate(adv.begin(), adv.end(), 0), 81 - 1);
    }
    EXPECT_EQ(lines[2].Extra(), 0);
    EXPECT_EQ(lines[2].Gaps(), 0);
}

std::string WithoutSpaces(std::string s)
{
    std::erase(s, ' ');
    return s;
}

TEST(JstLayout, ExplanationParagraphAtManyWidths)
{
    const AnsiString text = WideToAnsi(SExplanation);
    for (int32_t width = 60; width <= 420; width += 7) {
        SCOPED_TRACE(width);
        auto lines = Build(text, width);
        ASSERT_GE(lines.size(), 2u);
        std::string joined;
        for (const auto& l : lines) {
            joined += l.LineText();
            EXPECT_LE(Width(l.LineText()), width);
            if (l.Gaps() > 0) {
                // Broken at a space: the spaces inside take up the rest of the width.
                EXPECT_EQ(Width(l.LineText()) + l.Extra(), width);
                EXPECT_EQ(l.Gaps(), std::count(l.LineText().begin(), l.LineText().end(), ' '));
                EXPECT_LT(l.Extra() - Distributed(l), l.Gaps());
            }
        }
        EXPECT_EQ(lines.back().Gaps(), 0);
        EXPECT_EQ(WithoutSpaces(joined), WithoutSpaces(text));
    }
}

TEST(JstLayout, LineAfterHardBreakStretchesOverItsOwnSpaces)
{
    auto lines = Build("aa bb\r\naaaa bbbb cccc dddd", 81);
    ASSERT_EQ(Texts(lines), (std::vector<std::string>{"aa bb", "aaaa bbbb cccc", "dddd"}));
    EXPECT_EQ(lines[0].Gaps(), 0); // ended at the hard break: natural width
    EXPECT_EQ(lines[0].Extra(), 0);
    EXPECT_EQ(lines[1].Gaps(), 2);
    EXPECT_EQ(lines[1].Extra(), 3);
}

TEST(JstLayout, LongWordIsCutWithoutRepeatingACharacter)
{
    // Six characters (36 px) fit in 40, seven with the narrow 'i' (38); the next begins the next line.
    auto lines = Build("abcdefghijklmnopq", 40);
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"abcdef", "ghijklm", "nopq"}));
    for (const auto& l : lines) {
        EXPECT_EQ(l.Gaps(), 0);
        EXPECT_EQ(l.Extra(), 0);
    }
}

TEST(JstLayout, TabsLineFeedsAndTheLastCharacter)
{
    struct TCase {
        const char* Text;
        int32_t Width;
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {"aa\tbb cc", 200, {"aa bb cc"}},           // a tab is a space
        {"aa\tbb\tcc dd", 50, {"aa bb cc", "dd"}},  // and a gap to stretch
        {"aa\nbb", 200, {"aa\nbb"}},                // a lone line feed is no break
        {"abc\r", 200, {"abc\r"}},                  // the last character is never a break
        {"abc\t", 200, {"abc\t"}},                  // nor converted
        {"abc\r\n", 200, {"abc", ""}},              // a final CR LF leaves an empty last line
        {"ab\r\rcd", 200, {"ab", "", "cd"}},        // an empty paragraph
        {"", 200, {""}},                            // an empty caption: one empty line
        {"x", 200, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Texts(Build(c.Text, c.Width)), c.Lines);
    }
    auto tabbed = Build("aa\tbb\tcc dd", 50);
    EXPECT_EQ(tabbed[0].Gaps(), 2);
    EXPECT_EQ(tabbed[0].Extra(), 50 - 42);
}

TEST(JstLayout, TooWideCharacterAfterHardBreakGetsALineOfItsOwn)
{
    // 'W' alone (30 px) is wider than the label (20 px): it is laid out as at the start of a text.
    EXPECT_EQ(Texts(Build("ab\rWcd", 20)), (std::vector<std::string>{"ab", "W", "cd"}));
    EXPECT_EQ(Texts(Build("Wcd", 20)), (std::vector<std::string>{"W", "cd"}));
}

TEST(JstLayout, DegenerateWidthsEnd)
{
    for (int32_t width : {0, -5, 1}) {
        auto lines = Build("aa bb\r\ncc dd W", width);
        std::string joined;
        for (const auto& l : lines)
            joined += l.LineText();
        EXPECT_EQ(WithoutSpaces(joined), "aabbccddW");
    }
}

TEST(JstLayout, GapExtraSpreadsTheRemainder)
{
    struct TCase {
        int32_t Extra, Gaps;
        std::vector<int32_t> PerGap;
    };
    const TCase cases[] = {
        {7, 3, {2, 2, 2}},
        {10, 4, {2, 2, 3, 2}},
        {6, 3, {2, 2, 2}},
        {3, 4, {0, 0, 1, 1}},
        {5, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        TLineObj line("x", c.Extra, c.Gaps);
        for (size_t j = 0; j < c.PerGap.size(); ++j)
            EXPECT_EQ(line.GapExtra(static_cast<int32_t>(j)), c.PerGap[j]) << c.Extra << "/" << c.Gaps << " gap " << j;
    }
    EXPECT_EQ(TLineObj("x", 7, 3).GapExtra(-1), 2);
}

TEST(JstLayout, AdvancesWidenSpacesFromTheRight)
{
    TLineObj line("a b c", 7, 2);
    auto e = Extents("a b c"); // 6 9 15 18 24
    EXPECT_EQ(LineAdvances(line, e.data(), 5), (std::vector<int32_t>{6, 6, 6, 6, 6}));
    TLineObj uneven("a b c d", 5, 3); // from the right: 1, 1, 2
    auto e2 = Extents("a b c d");
    EXPECT_EQ(LineAdvances(uneven, e2.data(), 7), (std::vector<int32_t>{6, 3 + 2, 6, 3 + 1, 6, 3 + 1, 6}));
    // Only the characters that fit are drawn; a leading space keeps its own width.
    TLineObj leading(" ab c", 4, 2);
    auto e3 = Extents(" ab c");
    EXPECT_EQ(LineAdvances(leading, e3.data(), 5), (std::vector<int32_t>{3, 6, 6, 3 + 2, 6}));
    EXPECT_EQ(LineAdvances(leading, e3.data(), 2), (std::vector<int32_t>{3, 6}));
    EXPECT_TRUE(LineAdvances(TLineObj("", 0, 0), nullptr, 0).empty());
}

TEST(JstLayout, LinesBelowTheBottomArePinnedToIt)
{
    EXPECT_EQ(LineBand(0, 13, 97).Top, 0);
    EXPECT_EQ(LineBand(0, 13, 97).Bottom, 13);
    EXPECT_EQ(LineBand(7, 13, 97).Top, 91);
    EXPECT_EQ(LineBand(7, 13, 97).Bottom, 97);
    EXPECT_EQ(LineBand(8, 13, 97).Top, 97);
    EXPECT_EQ(MinInt(-1, 2), -1);
}

} // namespace
