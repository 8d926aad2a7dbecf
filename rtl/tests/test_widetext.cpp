/*
 * Checks the wide text helpers: filling placeholders, trimming, splitting a command line into
 * arguments, and a string list that saves itself as UTF-16. The first groups compare results
 * directly, several from tables of input and expected output. The list test goes through a real
 * file and compares it byte by byte.
 */
#include "rtl/CommandLine.h"
#include "rtl/WideStrings.h"

#include <gtest/gtest.h>

#include <vector>

TEST(WideFormat, EachPlaceholderTakesTheNextArgument)
{
    EXPECT_EQ(WideFormat(u"Unable to find '%s' in '%s'.", {u"setup.exe", u"C:\\My Data"}),
              u"Unable to find 'setup.exe' in 'C:\\My Data'.");
    // The doubled percent sign gives one and uses up no argument, so the name still goes to %s.
    EXPECT_EQ(WideFormat(u"100%% of %s", {u"\u00C9t\u00E9"}), u"100% of \u00C9t\u00E9");
    // A name holding placeholders shows as it is.
    EXPECT_EQ(WideFormat(u"'%s'", {u"50%s %% %d"}), u"'50%s %% %d'");
    EXPECT_EQ(WideFormat(u"no placeholder", {}), u"no placeholder");
}

TEST(WideFormat, MissingArgumentsAndUnknownPlaceholdersRaise)
{
    EXPECT_THROW(WideFormat(u"'%s' in '%s'", {u"one"}), EConvertError);
    // An argument is there, but only %s takes one, even for text that looks like a number.
    EXPECT_THROW(WideFormat(u"%d", {u"1"}), EConvertError);
    EXPECT_THROW(WideFormat(u"trailing %", {}), EConvertError);
}

TEST(WideTrim, BlanksAndControlCharactersOrBlanksOnly)
{
    // WideTrim strips everything up to U+0020 from both ends, WideTrimBlanks only U+0020 itself.
    // In the third case the latter therefore stops at \x01 and \x1F.
    struct Case {
        std::u16string_view text, trimmed, blanksTrimmed;
    };
    const Case cases[] = {
        {u"  C:\\Data  ", u"C:\\Data", u"C:\\Data"},
        {u"\t C:\\Data\r\n", u"C:\\Data", u"\t C:\\Data\r\n"},
        {u" \x01 a b \x1F ", u"a b", u"\x01 a b \x1F"},
        {u"   ", u"", u""},
        {u"", u"", u""},
        {u"\u00A0x\u3000", u"\u00A0x\u3000", u"\u00A0x\u3000"}, // only characters up to the blank count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideTrim(c.text), c.trimmed);
        EXPECT_EQ(WideTrimBlanks(c.text), c.blanksTrimmed);
    }
}

TEST(SplitCommandLine, QuotesToggleAndBackslashesAreOrdinary)
{
    // A quote only switches quoting on or off and is dropped, even after a backslash, so
    // "D:\Menus\" keeps its last backslash and ends there. Blanks and tabs separate arguments
    // outside quotes, an unclosed quote runs to the end, and an empty pair yields no argument.
    struct Case {
        std::u16string_view line;
        std::vector<WideString> args;
    };
    const Case cases[] = {
        {u"Halvorn.exe \"D:\\Menus\\\"", {u"Halvorn.exe", u"D:\\Menus\\"}},
        {u"\"C:\\Program Files\\Dorvane.exe\" \"C:\\My Data\\\" C:\\out.exe setup.exe",
         {u"C:\\Program Files\\Dorvane.exe", u"C:\\My Data\\", u"C:\\out.exe", u"setup.exe"}},
        {u"p a\\\"b c\"", {u"p", u"a\\b c"}},
        {u"p C:\\\"My Data\"\\x", {u"p", u"C:\\My Data\\x"}},
        {u"p \\\\server\\share\\ \t next", {u"p", u"\\\\server\\share\\", u"next"}},
        {u"p \"unclosed tail", {u"p", u"unclosed tail"}},
        {u"p \"\" last", {u"p", u"last"}},
        {u"  p  ", {u"p"}},
        {u"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << WideToUtf8(c.line);
}

TEST(SplitCommandLine, AnsiLinesSplitAlike)
{
    const std::vector<AnsiString> expected = {"Kaveli.exe", "D:\\Menus\\", "-restore", "\xE9t\xE9"};
    EXPECT_EQ(SplitCommandLine(std::string_view("Kaveli.exe \"D:\\Menus\\\" -restore \xE9t\xE9")), expected);
}

TEST(WideStringList, SavesUtf16LittleEndianWithMarkAndCrLf)
{
    TWideStringList list;
    list.Add(u"Writing: 10.00% done");
    list.Add(u"");
    list.Add(u"\u00C9t\u00E9 \U0001F600");
    EXPECT_EQ(list.Count(), 3);
    // Each string is followed by CR LF, the last one too, so the empty second string shows as two
    // line ends in a row.
    EXPECT_EQ(list.Text(), u"Writing: 10.00% done\r\n\r\n\u00C9t\u00E9 \U0001F600\r\n");

    const WideString name = Platform::GetTempDir() + u"widestrings-" +
                            AsciiToWide(std::to_string(Platform::GetTickCount())) + u".txt";
    list.SaveToFile(name);
    TMemoryStream saved;
    saved.LoadFromFile(name);
    // Deleted before the comparisons, so a mismatch leaves no file behind.
    Platform::FileDelete(name);
    const std::vector<uint8_t> bytes(saved.Memory(), saved.Memory() + saved.Size());
    // The mark comes first, then each code unit with its low byte first: U+1F600 is the pair D83D
    // DE00 and is stored as 3D D8 00 DE.
    std::vector<uint8_t> expected = {0xFF, 0xFE};
    for (char16_t c : list.Text()) {
        expected.push_back(uint8_t(c & 0xFF));
        expected.push_back(uint8_t(c >> 8));
    }
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), (std::vector<uint8_t>{0xFF, 0xFE, 'W', 0, 'r', 0}));

    TWideStringList empty;
    TMemoryStream onlyMark;
    empty.SaveToStream(onlyMark);
    EXPECT_EQ(onlyMark.Size(), 2);
}
