#include "tessaly/ConsoleApp.h"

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
