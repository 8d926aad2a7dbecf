/*
 * Feeds known bytes through a line cutter and compares what its callback gets with what its list
 * keeps, then checks how a process slot hands out its handle and how a path is filled into a
 * message text. Cut serves the table of output cases: it feeds, finishes and returns both records.
 * No process is started; the handles are addresses of local variables.
 */
#include "tessaly/ConsoleApp.h"

#include "rtl/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TCut {
    std::vector<AnsiString> calls;
    TConsoleLines list;
};

// Feeds the output in blocks of blockSize bytes, as reads of that size would deliver it.
TCut Cut(const std::string& output, bool withList, size_t blockSize = 257)
{
    TCut cut;
    TLineCutter cutter(withList ? &cut.list : nullptr,
                       [&cut](TProcessHandle, const AnsiString& line) { cut.calls.push_back(line); }, nullptr);
    for (size_t i = 0; i < output.size(); i += blockSize)
        cutter.Feed(output.data() + i, std::min(blockSize, output.size() - i));
    // Finish hands over what follows the last line end, even if that is empty: "a\nb" gets its "b"
    // here, and no output at all still gives one empty line.
    cutter.Finish();
    return cut;
}

} // namespace

TEST(LineCutter, EdgeCasesOfTheOutput)
{
    const std::string x300(300, 'x');
    const std::string y600 = std::string(256, 'a') + std::string(256, 'b') + std::string(88, 'c');
    struct Case {
        const char* name;
        std::string output;
        std::vector<AnsiString> calls;
        std::vector<AnsiString> list;
    };
    // CR and LF each end a line, so a CR LF pair adds an empty one. Long lines reach the callback
    // in pieces of 256, but the list lacks the last full piece: 600 characters give calls of 256,
    // 256 and 88, and list entries of 256 and 88.
    const Case cases[] = {
        {"CR LF pairs", "a\r\nb\r\n", {"a", "", "b", "", ""}, {"a", "", "b", "", ""}},
        {"no final line end", "a\nb", {"a", "b"}, {"a", "b"}},
        {"nothing written", "", {""}, {""}},
        {"300 characters", x300 + "\n", {x300.substr(0, 256), x300.substr(256), ""}, {x300.substr(256), ""}},
        {"600 characters",
         y600 + "\n",
         {y600.substr(0, 256), y600.substr(256, 256), y600.substr(512), ""},
         {y600.substr(0, 256), y600.substr(512), ""}},
        {"exactly 256 then a line end", std::string(256, 'z') + "\n", {std::string(256, 'z'), "", ""},
         {"", ""}},
        {"NUL inside a line", std::string("ab\0cd\nef", 8), {"ab", "ef"}, {"ab", "ef"}},
        {"lone CR", "a\rb\r", {"a", "b", ""}, {"a", "b", ""}},
    };
    // The block size must not show in the result: 1 splits at each byte, 7 splits inside lines,
    // and 257 is one more than the longest piece.
    for (const Case& c : cases)
        for (size_t block : {size_t(257), size_t(1), size_t(7)}) {
            const TCut cut = Cut(c.output, true, block);
            EXPECT_EQ(cut.calls, c.calls) << c.name << ", blocks of " << block;
            EXPECT_EQ(cut.list, c.list) << c.name << ", blocks of " << block;
            EXPECT_EQ(Cut(c.output, false, block).calls, c.calls) << c.name << " without a list";
        }
}

TEST(LineCutter, CallbackSeesTheProcessHandleItWasGiven)
{
    int marker = 0;
    std::vector<TProcessHandle> seen;
    TLineCutter cutter(nullptr, [&](TProcessHandle p, const AnsiString&) { seen.push_back(p); }, &marker);
    cutter.Feed("x\n", 2);
    cutter.Finish();
    // One call for "x" and one for the empty rest that Finish delivers.
    EXPECT_EQ(seen, (std::vector<TProcessHandle>{&marker, &marker}));
}

TEST(ProcessSlot, TakeEmptiesIt)
{
    int marker = 0;
    TProcessSlot slot;
    EXPECT_EQ(slot.Current(), nullptr);
    slot.Set(&marker);
    EXPECT_EQ(slot.Current(), &marker);
    EXPECT_EQ(slot.Take(), &marker);
    EXPECT_EQ(slot.Current(), nullptr);
    EXPECT_EQ(slot.Take(), nullptr);
}

TEST(ProcessSlot, NoStopUntilOneIsAsked)
{
    int marker = 0;
    TProcessSlot slot;
    EXPECT_EQ(slot.Stop(), std::nullopt);
    EXPECT_EQ(slot.Set(&marker), std::nullopt) << "no stop: the slot holds the program";
    EXPECT_EQ(slot.Current(), &marker);
}

TEST(FillPathInsert, TheFirstInsertTakesThePath)
{
    // The path holds a "%1" of its own, which must survive: text already filled in may not be
    // searched again.
    const std::u16string_view path = u"C:\\100%1 tools\\mkisofs.exe";
    const struct {
        const char16_t* text;
        WideString filled;
    } cases[] = {
        {u"Bad EXE format for %1.", u"Bad EXE format for " + WideString(path) + u"."},
        {u"%1 is not a valid Win32 application.", WideString(path) + u" is not a valid Win32 application."},
        {u"%1!s! and %1", WideString(path) + u" and " + WideString(path)},
        {u"%2 stays, %10 too, and %%1 is no insert", u"%2 stays, %10 too, and %%1 is no insert"},
        {u"File not found.", u"File not found."},
        {u"ends in %", u"ends in %"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillPathInsert(c.text, path), c.filled) << WideToUtf8(c.text);
}
