#include "rtl/TempName.h"
#include "rtl/tests/StubBytes.h"

#include <gtest/gtest.h>

TEST(TempFileName, TheNameThatMakesOurTemporaryFilesIsTheOneThatRecognisesThem)
{
    for (uint32_t n : {1u, 9u, 10u, 4294967295u})
        EXPECT_TRUE(IsTempFileName(TempFileName(n))) << n;
    EXPECT_EQ(TempFileName(1), u"~qz1"); // no longer than the shortest output name, ".exe"
}

TEST(TempFileName, OnlyOurFormIsRecognised)
{
    struct Case {
        std::u16string_view name;
        bool ours;
    };
    const Case cases[] = {
        {u"~qz7", true},
        {u"~QZ12", true},
        {u"~Qz3", true},
        {u"~qz", false},
        {u"~qz0", false},
        {u"~qz07", false},
        {u"~qz1.exe", false},
        {u"~qz1a", false},
        {u"qz1", false},
        {u"x~qz1", false},
        {u"~qz12345678901", false},
        {u"o.exe.~1.exe", false},
        {u"~qz-1", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTempFileName(c.name), c.ours) << std::string(c.name.begin(), c.name.end());
}

// What a file under our name holds, by its content alone: the stub's mark makes it ours whatever build
// wrote it; a whole archive behind the stub makes it a finished self-extractor.
TEST(TempFileContent, OurStubIsKnownByItsMarkAndAWholeArchiveBehindIt)
{
    using stubbytes::Stub;
    stubmark::TMark otherMark = stubmark::Mark;
    otherMark.Bytes[15] ^= 1;
    std::string damaged = stubbytes::WholeSelfExtractor();
    damaged[damaged.size() - 6] ^= 1; // the directory's offset
    std::string commented = stubbytes::WholeSelfExtractor();
    commented[commented.size() - 2] = 3;
    commented += "abc";
    struct Case {
        const char* what;
        std::string content;
        TTempContent expected;
    } cases[] = {
        {"empty", "", TTempContent::Unfinished},
        {"our stub alone", Stub(0x600), TTempContent::Unfinished},
        {"another build's stub", Stub(0x600, 'x'), TTempContent::Unfinished},
        {"cut before the mark", Stub(0x100), TTempContent::Unfinished},
        {"cut inside the program header", Stub(0x50), TTempContent::Foreign},
        {"a whole self-extractor", stubbytes::WholeSelfExtractor(), TTempContent::Whole},
        {"a whole one with a comment", commented, TTempContent::Whole},
        {"a directory that is not there", damaged, TTempContent::Unfinished},
        {"another program", Stub(0x600, 0, otherMark), TTempContent::Foreign},
        {"text", "a user's own notes", TTempContent::Foreign},
    };
    for (const Case& c : cases) {
        auto read = [&](uint64_t pos, uint8_t* buf, size_t n) {
            if (pos + n > c.content.size())
                return false;
            std::copy_n(c.content.data() + pos, n, reinterpret_cast<char*>(buf));
            return true;
        };
        EXPECT_EQ(JudgeTempContent(c.content.size(), read), c.expected) << c.what;
    }
}
