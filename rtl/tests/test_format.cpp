/*
 * Pins down Format and the small string helpers by comparing results with fixed texts. Format is
 * run over tables of placeholders, then over arguments that must raise EConvertError. The
 * conversions between numbers and text are checked at the limits of 32 bits.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

TEST(Format, PlaceholdersAsTheMessageTablesUseThem)
{
    struct Case {
        const char* format;
        std::initializer_list<TVarRec> args;
        const char* expected;
    };
    // Precision pads numbers with zeros ("%.3d" of 7 is "007") but cuts strings ("%.2s" of "abc"
    // is "ab"). Width pads with spaces, on the right after a minus. %u and %x show -1 as its
    // unsigned 32-bit value.
    const Case cases[] = {
        {"critical DLL Error %d", {-7}, "critical DLL Error -7"},
        {"Error %.1d occurred", {0}, "Error 0 occurred"},
        {"%.3d|%5d|%-5d|", {7, 42, 42}, "007|   42|42   |"},
        {"Loaded %s", {"C:\\x\\DelZip179.dll"}, "Loaded C:\\x\\DelZip179.dll"},
        {" <%X:%s>", {0x80, "text"}, " <80:text>"},
        {"%x %X", {-1, 255}, "ffffffff FF"},
        {"100%%", {}, "100%"},
        {"%u", {-1}, "4294967295"},
        {"%.2s", {"abc"}, "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, ArgumentTextIsNeverFormattedAgain)
{
    EXPECT_EQ(Format("Cannot write to %s", {"100%d %s"}), "Cannot write to 100%d %s");
}

// Covers a wrong type both ways, too few arguments, a lone percent sign at the end and an unknown
// letter.
TEST(Format, MismatchedOrMissingArgumentsRaise)
{
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s", {5}), EConvertError);
    EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
    EXPECT_THROW(Format("trailing %", {1}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
}

TEST(Strings, IntegerConversion)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"1033", true, 1033}, {"-5", true, -5}, {"$FF", true, 255}, {"0x10", true, 16},
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
        {"", false, 0}, {"12a", false, 0}, {"-", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        // The value left behind by a failed conversion isn't checked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(IntToStr(-123), "-123");
    EXPECT_EQ(IntToHex(0xABC, 6), "000ABC");
    EXPECT_EQ(UpperCase("de-ch_1"), "DE-CH_1");
    EXPECT_TRUE(SameText("Abc", "aBC"));
    EXPECT_EQ(Trim("  x y \r\n"), "x y");
}
