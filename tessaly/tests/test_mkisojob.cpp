/*
 * Checks the plain functions around an mkisofs run: building its command line, making labels,
 * reading progress from its output and wording a failed start. The command line is tested in two
 * ways, by splitting it again with SplitArguments and comparing the values, and by comparing its
 * exact text. The other tests compare results for fixed inputs, so no tool has to run.
 */
#include "tessaly/MkIsoJob.h"

#include "rtl/Platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The standard argument rules as a reader of a command line applies them (inside quotes).
std::vector<WideString> SplitArguments(const WideString& line)
{
    std::vector<WideString> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == u' ')
            ++i;
        if (i >= line.size())
            break;
        WideString arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes. An empty pair of quotes still enters this
        // loop, so it yields an empty argument instead of vanishing.
        while (i < line.size() && (quoted || line[i] != u' ')) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            // Backslashes are special only in front of a quote, where each two give one. An odd
            // one left over makes the quote literal: three and a quote read as \" in the value,
            // while two and a quote read as one backslash and open or close the quoting.
            if (i < line.size() && line[i] == u'"') {
                arg.append(backslashes / 2, u'\\');
                if (backslashes % 2) {
                    arg += u'"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, u'\\');
                // The backslashes may have run up to a blank outside quotes; that blank ends the
                // argument and must not be added to it.
                if (i < line.size() && (quoted || line[i] != u' '))
                    arg += line[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}

} // namespace

TEST(MkIsoParameters, EveryValueArrivesAsTyped)
{
    struct Case {
        const char16_t* label;
        const char16_t* output;
        const char16_t* input;
    };
    // The values try to break out of their quotes: a label with a quote and "-o" could add a
    // second output, and a trailing backslash could swallow the closing quote. The empty label
    // must still arrive as an argument, or "-o" would be taken as the value of "-V".
    const Case cases[] = {
        {u"2412171407", u"C:\\out\\image.iso", u"C:\\data\\folder"},
        {u"My \"Disc\" -o C:\\evil.iso", u"C:\\o.iso", u"C:\\in"},
        {u"back\\slash\\", u"C:\\o.iso", u"D:\\"},
        {u"\\\"", u"\\\\server\\share\\x.iso", u"C:\\a b\\c d\\\\"},
        {u"", u"o.iso", u"in"},
        {u"-o", u"C:\\x.iso", u"E:\\"},
    };
    for (const Case& c : cases) {
        const WideString line = MkIsoParameters(c.label, c.output, c.input);
        const std::vector<WideString> expected = {u"-V", c.label, u"-o", c.output, u"-l", u"-J",
                                                  u"-joliet-long", u"-R", u"-udf", c.input};
        EXPECT_EQ(SplitArguments(line), expected) << WideToUtf8(line);
    }
}

TEST(MkIsoParameters, PlainValuesKeepTheUsualForm)
{
    EXPECT_EQ(MkIsoParameters(u"LABEL", u"C:\\o.iso", u"C:\\in"),
              u"-V \"LABEL\" -o \"C:\\o.iso\" -l -J -joliet-long -R -udf \"C:\\in\"");
    // The final backslash is doubled because the closing quote follows it; the one inside a\b
    // below stays single.
    EXPECT_EQ(QuoteArgument(u"D:\\"), u"\"D:\\\\\"");
    EXPECT_EQ(QuoteArgument(u"a\"b"), u"\"a\\\"b\"");
    EXPECT_EQ(QuoteArgument(u"a\\b"), u"\"a\\b\"");
}

TEST(DateTimeLabel, TwoDigitsEach)
{
    EXPECT_EQ(DateTimeLabel(2024, 3, 5, 14, 7), u"2403051407");
    EXPECT_EQ(DateTimeLabel(2000, 12, 31, 0, 0), u"0012310000");
    EXPECT_EQ(DateTimeLabel(2026, 1, 1, 23, 59), u"2601012359");
}

TEST(LineProgress, NumberInFrontOfTheFirstPercent)
{
    struct Case {
        const char* line;
        char separator;
        std::optional<int32_t> expected;
    };
    // The number has to fill the whole text before the first percent sign, apart from blanks
    // around it; a tab or a word spoils it. Fractions are cut toward zero, so 99.99 gives 99 and
    // -0.5 gives 0. Values beyond int32_t stop at its limits, but 1e999, too large even for a
    // double, gives no value.
    const Case cases[] = {
        {" 12.34% done, estimate finish Thu Dec 17 10:41:12 2026", '.', 12},
        {"100.00% done", '.', 100},
        {" 99.99% done", '.', 99},
        {"12% done", '.', 12},
        {"12% done", ',', 12},
        // The tool's "." is read in every locale, the user's separator as well.
        {" 12.34% done", ',', 12},
        {"100.00% done", ',', 100},
        {" 12,34% done", ',', 12},
        {" 12,34% done", '.', std::nullopt},
        {" 12,34% done", ' ', std::nullopt},
        {"1.234,5%", ',', std::nullopt},
        {"1,5e1%", ',', 15},
        {"Warning: no % here", '.', std::nullopt},
        {"Using ISO 9660 names", '.', std::nullopt},
        {"", '.', std::nullopt},
        {"%", '.', std::nullopt},
        {" 5 % done", '.', 5},
        {"+7.9%", '.', 7},
        {"-5% done", '.', -5},
        {"-0.5%", '.', 0},
        {"250%", '.', 250},
        {"1.5e1%", '.', 15},
        {"1e%", '.', std::nullopt},
        {"12.%", '.', 12},
        {".5%", '.', 0},
        {"abc 12%", '.', std::nullopt},
        {"12 13%", '.', std::nullopt},
        {"50% and 60%", '.', 50},
        {"\t12%", '.', std::nullopt},
        {"1e30%", '.', INT32_MAX},
        {"-1e30%", '.', INT32_MIN},
        {"1e999%", '.', std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineProgress(c.line, c.separator), c.expected) << '"' << c.line << "\" with '" << c.separator << "'";
}

// LineProgress passes on values such as -5 and 250 as read, so the limits of 0 and 100 are applied
// in this separate step.
TEST(LineProgress, BarAndTaskbarStayInsideTheRange)
{
    EXPECT_EQ(ClampPercent(-5), 0);
    EXPECT_EQ(ClampPercent(250), 100);
    EXPECT_EQ(ClampPercent(INT32_MIN), 0);
    EXPECT_EQ(ClampPercent(42), 42);
}

TEST(FolderLastName, WhatAnEmptyLabelTakes)
{
    EXPECT_EQ(FolderLastName(u"C:\\Data\\My Menu"), u"My Menu");
    // A drive root has no last name, with or without its backslash, so the result is empty.
    EXPECT_EQ(FolderLastName(u"D:\\"), u"");
    EXPECT_EQ(FolderLastName(u"D:"), u"");
    EXPECT_EQ(FolderLastName(u"\\\\server\\share"), u"share");
    EXPECT_EQ(FolderLastName(u"relative"), u"relative");
}

TEST(StartFailureLog, ThePathThenTheReasonLineByLine)
{
    EXPECT_EQ(StartFailureLog(u"C:\\Tools\\mkisofs.exe", u"System Error.  Code: 193.\r\nBad EXE format."),
              (std::vector<WideString>{u"Unable to start 'C:\\Tools\\mkisofs.exe'.", u"System Error.  Code: 193.",
                                       u"Bad EXE format."}));
    // An empty reason adds no entry, not even an empty one.
    EXPECT_EQ(StartFailureLog(u"m.exe", u""), (std::vector<WideString>{u"Unable to start 'm.exe'."}));
}

TEST(DriveRootInput, ADriveLetterAloneGetsItsBackslash)
{
    // To Windows, "D:" alone means the current folder of that drive, not its root. The change
    // needs exactly a letter and a colon: "ab" and ":" stay as they are.
    EXPECT_EQ(DriveRootInput(u"D:"), u"D:\\");
    EXPECT_EQ(DriveRootInput(u"D:\\"), u"D:\\");
    EXPECT_EQ(DriveRootInput(u"C:\\Data\\"), u"C:\\Data\\");
    EXPECT_EQ(DriveRootInput(u"ab"), u"ab");
    EXPECT_EQ(DriveRootInput(u":"), u":");
}
