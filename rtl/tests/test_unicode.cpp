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
