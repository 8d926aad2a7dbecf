// What a file under our temporary name holds, by its content alone: our stub's mark makes it ours
// whatever build wrote it; an archive that the self-extractor's own search finds behind it makes it
// a self-extractor to keep (signed, with bytes behind it, or with no entries).
#include "zipformat/SfxContent.h"
#include "zipformat/tests/StubBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace zipformat;

namespace {
// Runs the classifier over a string held in memory. The source offers ReadAt alone, so the length
// has to travel as a separate argument.
SfxContent Judge(const std::string& content)
{
    struct {
        const std::string& bytes;
        bool ReadAt(uint64_t pos, void* buf, size_t n)
        {
            // All or nothing: a range that runs past the end copies no bytes and fails. Testing
            // pos first keeps the subtraction from wrapping, and pos + n is never formed, so it
            // cannot overflow. With 10 bytes, pos 8 and n 3 fail because only 2 are left.
            if (pos > bytes.size() || n > bytes.size() - pos)
                return false;
            std::copy_n(bytes.data() + pos, n, static_cast<char*>(buf));
            return true;
        }
    } source{content};
    return JudgeSfxContent(source, content.size());
}
} // namespace

TEST(SfxContent, OurStubIsKnownByItsMarkAndAnArchiveTheSelfExtractorFindsBehindIt)
{
    using stubbytes::Stub;
    const std::string whole = stubbytes::WholeSelfExtractor();
    stubmark::TMark otherMark = stubmark::Mark;
    // One flipped bit is enough to make a different mark, so the rows using it must come out
    // Foreign even with a good archive behind.
    otherMark.Bytes[15] ^= 1;
    std::string damaged = whole;
    // The offset field starts 16 bytes into the 22-byte end record, hence size - 6. Flipping its
    // lowest bit puts the directory one byte off while the record itself stays readable.
    damaged[damaged.size() - 6] ^= 1; // the directory's offset
    std::string commented = whole;
    // The comment length is the record's last field, so its low byte must equal the 3 bytes
    // appended next.
    commented[commented.size() - 2] = 3;
    commented += "abc";
    const std::string signedSmall = stubbytes::Signed(whole, 2'000);
    // A comment holds at most 65,535 bytes, so an end record reaching the end of the file starts
    // no more than 65,557 bytes before it; 70,000 lies beyond that.
    const std::string signedLarge = stubbytes::Signed(whole, 70'000); // more than the search's reach
    // The end record can be found at size - 22 only because whole carries no comment.
    const size_t dirAt = 0x400, endAt = whole.size() - 22;
    // A signed file cut inside its certificate table stays Whole because the cut lies behind a
    // complete archive. The same 70,000 bytes that are accepted as a signature make an unsigned
    // file Unfinished.
    struct Case {
        const char* what;
        // A std::string keeps its own length, so the row ending in zero bytes is not shortened.
        std::string content;
        SfxContent expected;
    } cases[] = {
        {"empty", "", SfxContent::Unfinished},
        {"our stub alone", Stub(0x600), SfxContent::Unfinished},
        {"another build's stub", Stub(0x600, 'x'), SfxContent::Unfinished},
        {"cut before the mark", Stub(0x100), SfxContent::Unfinished},
        {"cut inside the mark", Stub(0x208), SfxContent::Unfinished},
        {"cut inside the program header", Stub(0x50), SfxContent::Foreign},
        {"a whole self-extractor", whole, SfxContent::Whole},
        {"a whole one with a comment", commented, SfxContent::Whole},
        {"a whole one and 1,008 bytes behind it", whole + std::string(1'008, 'z'), SfxContent::Whole},
        {"a whole one and zeros behind it", whole + std::string(5, '\0'), SfxContent::Whole},
        {"signed", signedSmall, SfxContent::Whole},
        {"signed with a certificate table past the search's reach", signedLarge, SfxContent::Whole},
        {"an empty archive behind the stub", stubbytes::WholeSelfExtractor(false), SfxContent::Whole},
        {"cut inside the archive's directory", whole.substr(0, dirAt + 20), SfxContent::Unfinished},
        {"cut inside the end record", whole.substr(0, endAt + 10), SfxContent::Unfinished},
        {"cut one byte short", whole.substr(0, whole.size() - 1), SfxContent::Unfinished},
        {"signed, cut inside its certificate table", signedSmall.substr(0, signedSmall.size() - 100),
         SfxContent::Whole},
        {"a directory that is not there", damaged, SfxContent::Unfinished},
        {"70,000 bytes behind an unsigned one", whole + std::string(70'000, 'z'), SfxContent::Unfinished},
        {"another program", Stub(0x600, 0, otherMark), SfxContent::Foreign},
        {"another program with an archive", Stub(0x400, 0, otherMark) + whole.substr(0x400), SfxContent::Foreign},
        {"text", "a user's own notes", SfxContent::Foreign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Judge(c.content), c.expected) << c.what;
}
