#include "rtl/Platform.h"

#include <gtest/gtest.h>

TEST(Unicode, Utf8RoundTripAndRepair)
{
    const WideString samples[] = {u"", u"plain", u"Gr\u00FC\u00DFe", u"\u65E5\u672C", u"\U0001F600 x"};
    for (const WideString& s : samples)
        EXPECT_EQ(Utf8ToWide(WideToUtf8(s)), s);
    EXPECT_EQ(Utf8ToWide("\xC3"), u"\uFFFD");             // cut short
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");   // overlong
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD");     // encoded surrogate
    EXPECT_EQ(WideToUtf8(u"\xD800"), "\xEF\xBF\xBD");     // unpaired surrogate
}

TEST(Unicode, AnsiAndOemRoundTripForTheirOwnCharacters)
{
    EXPECT_EQ(WideToAnsi(AnsiToWide("abc")), "abc");
    EXPECT_EQ(Platform::WideToOem(Platform::OemToWide("abc")), "abc");
    EXPECT_EQ(WideToAnsi(AnsiToWide("")), "");
}

TEST(Unicode, ExactAnsiOnlyWhenEveryCharacterSurvives)
{
    // The code page here (1252 natively and under Wine) holds these as they are.
    for (const WideString& kept : {WideString(u""), WideString(u"C:\\Menus\\a b.exe"),
                                   WideString(u"Gr\u00FC\u00DFe \u00A5"), WideString(u"\u20AC")}) {
        const std::optional<AnsiString> ansi = WideToAnsiExact(kept);
        ASSERT_TRUE(ansi.has_value()) << WideToUtf8(kept);
        EXPECT_EQ(AnsiToWide(*ansi), kept);
    }
    // Best fit would turn each of these into something else: a quote, a slash, a plain letter.
    for (const WideString& lost :
         {WideString(u"A\uFF02 -V \uFF02B"), WideString(u"a\u2215b"), WideString(u"\u0141odz"),
          WideString(u"\u0100pp.exe"), WideString(u"\u65E5\u672C"), WideString(u"x\U0001F600")})
        EXPECT_FALSE(WideToAnsiExact(lost).has_value()) << WideToUtf8(lost);
}
