// The shared zip format pieces: bounds-checked reading, the end-record search and its verdicts,
// the directory walk over whole, cut and lying directories, and the read-until-full loop.
#include "zipformat/CentralWalk.h"
#include "zipformat/EndSearch.h"
#include "zipformat/tests/ZipBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zipformat;

namespace {

// Copies by iterator, so zero bytes inside an archive survive.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds a two-entry archive and gives it a comment by patching the finished end record. This
// relies on the built archive ending with a record that has no comment. The length must fit in 16
// bits.
std::string Archive(const std::string& comment = "")
{
    std::string a = ziptest::Build({{"a.txt", "alpha"}, {"dir/b.txt", std::string(300, 'b')}});
    // Low byte first, written before the comment is appended, while the length field is still the
    // last two bytes. An 8-byte comment gives 8, 0.
    a[a.size() - 2] = static_cast<char>(comment.size() & 0xFF);
    a[a.size() - 1] = static_cast<char>(comment.size() >> 8);
    return a + comment;
}

} // namespace

TEST(ZipFormat, ByteViewReadsNothingPastItsEnd)
{
    const uint8_t data[] = {0x50, 0x4B, 0x05, 0x06, 0x01};
    ByteView v(data, sizeof data);
    EXPECT_EQ(v.U32(0), SigEnd);
    // Bytes 06 01 read low byte first give 0x0106; the read ends exactly at the view's end, so it
    // is allowed.
    EXPECT_EQ(v.U16(3), 0x0106);
    EXPECT_EQ(v.U32(2), 0u); // would run one byte past
    // A read that does not fit gives zero as a whole, not the part that was there.
    EXPECT_EQ(v.U64(0), 0u);
    EXPECT_EQ(v.U8(5), 0);
    // Offset plus length would wrap to 1 here and in the next check, so a test on the plain sum
    // would wrongly accept both.
    EXPECT_FALSE(v.Has(SIZE_MAX, 2));
    EXPECT_FALSE(v.Has(2, SIZE_MAX));
    uint8_t out[4] = {};
    Put32(out, 0x01020304);
    EXPECT_EQ(Get32(out), 0x01020304u);
    Put16(out, 0xBEEF);
    EXPECT_EQ(Get16(out), 0xBEEF);
}

TEST(ZipFormat, EndSearchVerdicts)
{
    // Two archives back to back, the second with a comment holding a false signature, then trailing
    // bytes that make the false record's comment run past the end.
    const std::string first = Archive(), second = Archive(std::string("xx\x50\x4B\x05\x06", 6) + "yy");
    // The false record starts 6 bytes before the end of second. Its signature and "yy" fill those
    // 6 and the other 16 come from the trailing bytes, so its comment length reads 0xFFFF with
    // only 8 bytes left behind it.
    const std::string file = first + second + std::string(24, '\xFF');
    const auto bytes = Bytes(file);
    const uint64_t base = 1000; // where the bytes searched stand in the file
    struct Case {
        const char* What;
        // A plain function pointer suffices because the lambdas below capture nothing. The bool
        // tells the judge whether an earlier candidate has already been kept.
        EndVerdict (*Judge)(const EndCandidate&, bool);
        bool Found;
        // Relative to the searched bytes; the loop adds base before comparing.
        uint64_t Position;
    };
    // Steps back over the 8-byte comment and the 22-byte record.
    const uint64_t secondEnd = first.size() + second.size() - 8 - 22;
    const Case cases[] = {
        {"the first met is the last in the file", [](const EndCandidate&, bool) { return EndVerdict::Take; }, true,
         first.size() + second.size() - 6},
        {"a comment that runs past is passed",
         [](const EndCandidate& c, bool) { return c.CommentFits ? EndVerdict::Take : EndVerdict::Pass; }, true,
         secondEnd},
        {"the first kept wins when none is taken",
         [](const EndCandidate& c, bool) { return c.CommentFits ? EndVerdict::Keep : EndVerdict::Pass; }, true,
         secondEnd},
        {"a later take beats a kept one",
         [](const EndCandidate& c, bool kept) {
             // Going backwards, the false record is passed, second's record is kept, and then
             // first's record arrives with kept true and is taken, so the result is first.size() -
             // 22.
             return !c.CommentFits ? EndVerdict::Pass : kept ? EndVerdict::Take : EndVerdict::Keep;
         },
         true, first.size() - 22},
        {"nothing accepted", [](const EndCandidate&, bool) { return EndVerdict::Pass; }, false, 0},
    };
    for (const Case& c : cases) {
        EndCandidate found;
        ASSERT_EQ(SearchEnd(bytes.data(), bytes.size(), base, c.Judge, found), c.Found) << c.What;
        // Position is compared only after a successful search.
        if (c.Found) {
            EXPECT_EQ(found.Position, base + c.Position) << c.What;
        }
    }
    EndCandidate found;
    auto fits = [](const EndCandidate& c, bool) { return c.CommentFits ? EndVerdict::Take : EndVerdict::Pass; };
    ASSERT_TRUE(SearchEnd(bytes.data(), bytes.size(), 0, fits, found));
    EXPECT_EQ(found.CommentLength, 8);
    // Counts what follows the candidate's comment: the 24 filler bytes, without the comment's own
    // 8.
    EXPECT_EQ(found.Behind, 24u);
    // Equal only because this search uses base 0; Position includes the base.
    EXPECT_EQ(found.Offset, found.Position);
    // 21 bytes are one short of the fixed record.
    EXPECT_FALSE(SearchEnd(bytes.data(), 21, 0, fits, found)); // shorter than a record
}

TEST(ZipFormat, CentralWalk)
{
    const std::string a = Archive();
    // The end record sits at size - 22 because this archive has no comment.
    const uint32_t dirOffset = Get32(reinterpret_cast<const uint8_t*>(a.data()) + a.size() - 22 + EndRecord::DirOffset);
    // Everything from the directory's start up to the end record, so the walk should finish
    // exactly at the end of these bytes.
    const auto dir = Bytes(a.substr(dirOffset, a.size() - 22 - dirOffset));
    {
        CentralWalk walk(dir.data(), dir.size());
        CentralEntryBytes e;
        ASSERT_EQ(walk.Next(e), WalkStep::Entry);
        // The name has no terminator in the directory, so the length must be given.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Name()), e.NameLength), "a.txt");
        EXPECT_EQ(e.U32(CentralHeader::Size), 5u);
        ASSERT_EQ(walk.Next(e), WalkStep::Entry);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Name()), e.NameLength), "dir/b.txt");
        // The second local header follows the first one's 30 fixed bytes, its 5-byte name and its
        // compressed data, hence 35 plus that size.
        EXPECT_EQ(e.U32(CentralHeader::LocalOffset), 35u + Get32(dir.data() + CentralHeader::CompressedSize));
        EXPECT_EQ(walk.Position(), dir.size());
        EXPECT_EQ(walk.Next(e), WalkStep::NoHeader); // nothing left
    }
    struct Cut {
        const char* What;
        size_t Keep;     // bytes of the directory kept
        size_t Corrupt;  // a byte set to 0xFF (SIZE_MAX: none)
        WalkStep Second; // what the second step gives
    };
    // The second header's start: the first has a 5-byte name and neither extra field nor comment.
    const size_t second = CentralHeader::FixedSize + 5;
    // NoHeader is expected when the fixed part is incomplete or the signature is wrong, Overrun
    // when the fixed part is good but its lengths pass the end. The extra length's low byte
    // becomes 255; the comment length's high byte makes it 65,280.
    const Cut cuts[] = {
        {"fixed part cut", second + 45, SIZE_MAX, WalkStep::NoHeader},
        {"name cut", dir.size() - 1, SIZE_MAX, WalkStep::Overrun},
        {"other signature", dir.size(), second + 1, WalkStep::NoHeader},
        {"extra length lies", dir.size(), second + CentralHeader::ExtraLength, WalkStep::Overrun},
        {"comment length lies", dir.size(), second + CentralHeader::CommentLength + 1, WalkStep::Overrun},
    };
    for (const Cut& c : cuts) {
        // A fresh copy for each row, so one row's damage does not reach the next.
        auto d = dir;
        d.resize(c.Keep);
        if (c.Corrupt != SIZE_MAX)
            d[c.Corrupt] = 0xFF;
        CentralWalk walk(d.data(), d.size());
        CentralEntryBytes e;
        // All the damage lies in or behind the second header, so the first entry must still be
        // read.
        ASSERT_EQ(walk.Next(e), WalkStep::Entry) << c.What;
        EXPECT_EQ(walk.Next(e), c.Second) << c.What;
        EXPECT_EQ(walk.Position(), second) << c.What; // the walk does not move past a broken header
    }
}

TEST(ZipFormat, ReadFullLoopsOverShortReads)
{
    const std::string source = "0123456789";
    // Captured by reference, so the second ReadFull continues where the first stopped.
    size_t at = 0;
    auto dribble = [&](uint8_t* p, int32_t n) -> int32_t {
        if (at == source.size())
            return 0;
        p[0] = static_cast<uint8_t>(source[at++]); // one byte a call, whatever was asked
        return n > 0 ? 1 : 0;
    };
    uint8_t buf[16] = {};
    // Takes four calls of one byte each to fill the request.
    EXPECT_EQ(ReadFull(dribble, buf, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
    // The first call used 4 of the 10 bytes; a return of 0 ends the loop and the count so far is
    // the result.
    EXPECT_EQ(ReadFull(dribble, buf, 16), 6u); // the source ends
    auto failing = [](uint8_t*, int32_t) { return -1; };
    // A negative return also ends the loop and is not added to the count.
    EXPECT_EQ(ReadFull(failing, buf, 3), 0u);
}
