// LZ77 expansion: hand-made token streams for each rule, malformed blocks, and a round
// trip through the build's own packer.
#include "zip/ZMExtrLZ77.h"

#include "msg_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// All that a call leaves behind: its code, the bytes written even if it failed, and how far the
// source was read.
struct TExpandResult {
    int Result;
    std::vector<uint8_t> Output;
    int64_t SourcePosition;
};

// The count is separate from the block's size so that tests can let the two disagree, or make the
// count negative.
TExpandResult Expand(const std::vector<uint8_t>& block, int count)
{
    TCustomMemoryStream src(block.data(), static_cast<int64_t>(block.size()));
    TMemoryStream dst;
    int r = ExpandLZ77(dst, src, count);
    const uint8_t* m = dst.Memory();
    return {r, std::vector<uint8_t>(m, m + dst.Size()), src.Position()};
}

// The usual case: the count covers the whole block, its four-byte size field included.
TExpandResult Expand(const std::vector<uint8_t>& block) { return Expand(block, static_cast<int>(block.size())); }

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

} // namespace

TEST(ExpandLZ77, LiteralsAndReferences)
{
    // "abc" then a reference back to it (ring positions 0xFF0..0xFF2), then an overlapping
    // reference that repeats "bc" (Q = write position - 2).
    TTokenWriter t;
    // The first reference copies "abc" to 0xFF3..0xFF5, leaving the write position at 0xFF6. The
    // second starts at 0xFF4, reads "bc" and then the bytes it has just written itself. 3 + 3 + 6
    // gives the 12 bytes of the size field.
    t.Lit('a').Lit('b').Lit('c').Ref(0xFF0, 3).Ref(0xFF4, 6);
    auto r = Expand(t.Block(12));
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Output, Bytes("abcabcbcbcbc"));
}

TEST(ExpandLZ77, ReferenceIntoUnwrittenRingGivesZeros)
{
    TTokenWriter t;
    // Position 0x100 has not been written yet, so the ring must start out filled with zeros;
    // leftover memory would show up in the output.
    t.Lit('x').Ref(0x100, 5).Lit('y');
    auto r = Expand(t.Block(7));
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Output, (std::vector<uint8_t>{'x', 0, 0, 0, 0, 0, 'y'}));
}

TEST(ExpandLZ77, OverlappingReferenceRepeatsLastByte)
{
    TTokenWriter t;
    // Each byte copied is the source of the next one. Copying the 18 bytes as one piece would read
    // positions not yet written.
    t.Lit('z').Ref(0xFF0, 18); // Q = write position - 1
    auto r = Expand(t.Block(19));
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Output, std::vector<uint8_t>(19, 'z'));
}

TEST(ExpandLZ77, RingWrapsAroundAt4096)
{
    // 20 literals: the write position runs from 0xFF0 over the end of the ring to 0x004;
    // a reference at 0xFFE reads across the wrap.
    TTokenWriter t;
    // The letter at 0xFFE is the fifteenth, "O". "P" takes 0xFFF and "Q" lands on 0x000, so
    // reading and writing must both wrap.
    std::string lit = "ABCDEFGHIJKLMNOPQRST";
    for (char c : lit)
        t.Lit(static_cast<uint8_t>(c));
    t.Ref(0xFFE, 6); // "OPQRST"
    auto r = Expand(t.Block(26));
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Output, Bytes(lit + "OPQRST"));
}

TEST(ExpandLZ77, MalformedBlocks)
{
    TTokenWriter t;
    t.Lit('a').Lit('b').Ref(0xFF0, 4);
    // The argument is the output size written into the block, here 2 literals and 4 copied bytes.
    // The same tokens can be packed again below with a wrong size.
    const auto good = t.Block(6);

    // Output is compared for failures too, since bytes expanded before the failure stay in the
    // destination. The result is -1 when the count is below four or more than the source holds,
    // and -2 when the length produced differs from the size field.
    struct Case {
        const char* What;
        std::vector<uint8_t> Block;
        int Count;
        int Result;
        std::string Output;
    };
    // The block is taken by value, so the good one stays whole for the other rows.
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    std::vector<Case> cases = {
        {"whole block", good, static_cast<int>(good.size()), 0, "ababab"},
        {"size field one more than produced", t.Block(7), static_cast<int>(good.size()), -2, "ababab"},
        {"size field one less than produced", t.Block(5), static_cast<int>(good.size()), -2, "ababab"},
        {"source ends before count", good, static_cast<int>(good.size()) + 3, -1, "ababab"},
        {"last reference lacks its second byte", cut(good, good.size() - 1), static_cast<int>(good.size()) - 1, -2,
         "ab"},
        {"count shorter than the block", good, 4 + 3, -2, "ab"},
        {"count covers the size field only", good, 4, -2, ""},
        {"count below the size field", good, 2, -1, ""},
        {"negative count", good, -5, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto r = Expand(c.Block, c.Count);
        EXPECT_EQ(r.Result, c.Result);
        EXPECT_EQ(r.Output, Bytes(c.Output));
    }
}

TEST(ExpandLZ77, LastReferenceWithoutSecondByteEndsTheBlock)
{
    TTokenWriter t;
    t.Lit('a').Lit('b').Ref(0xFF0, 4);
    // The size says 2, what the literals alone produce. With a size of 6 the same cut gives -2 in
    // the table above.
    auto block = t.Block(2);
    block.pop_back();
    auto r = Expand(block);
    EXPECT_EQ(r.Result, 0); // every byte consumed and the size matches what was written
    EXPECT_EQ(r.Output, Bytes("ab"));
}

TEST(ExpandLZ77, ReadsNoFurtherThanTheBlock)
{
    TTokenWriter t;
    t.Lit('q').Lit('r');
    auto block = t.Block(2);
    const size_t blockSize = block.size();
    // Bytes behind the counted block must stay unread, so that whatever follows in the same stream
    // can be read next.
    block.insert(block.end(), {'T', 'A', 'I', 'L'});
    auto r = Expand(block, static_cast<int>(blockSize));
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.SourcePosition, static_cast<int64_t>(blockSize));
}

TEST(ExpandLZ77, MissingSizeFieldIsAStreamError)
{
    std::vector<uint8_t> block = {1, 2, 3};
    // With a longer source a count below four returns -1. Here the size field itself cannot be
    // read, and the stream's exception comes through.
    EXPECT_THROW(Expand(block), EReadError);
}

TEST(ExpandLZ77, AppendsToTheDestination)
{
    TTokenWriter t;
    t.Lit('n').Lit('e').Lit('w');
    auto block = t.Block(3);
    TCustomMemoryStream src(block.data(), static_cast<int64_t>(block.size()));
    TMemoryStream dst;
    dst.WriteBuffer("old", 3);
    // The size check counts only what this call wrote: the field says 3 while the stream ends up
    // with 6 bytes.
    EXPECT_EQ(ExpandLZ77(dst, src, static_cast<int>(block.size())), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), static_cast<size_t>(dst.Size())), "oldnew");
}

#ifndef _WIN32
// The build packs with tools/pack_messages.py: whatever it packs must expand to the same bytes.
TEST(ExpandLZ77, RoundTripThroughThePacker)
{
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {0x42}});
    // Long enough to go around the 4096-byte ring more than twice.
    inputs.push_back({"zeros", std::vector<uint8_t>(10000, 0)});
    std::vector<uint8_t> random(20000);
    for (auto& b : random)
        b = static_cast<uint8_t>(rng());
    inputs.push_back({"random", random});
    std::vector<uint8_t> text;
    const char* words[] = {"Error ", "while ", "reading ", "a ", "central ", "header ", "\r\n", "zip "};
    while (text.size() < 20000)
        for (const char* c = words[rng() % 8]; *c; ++c)
            text.push_back(static_cast<uint8_t>(*c));
    inputs.push_back({"text", text});

    // One packer run for all inputs.
    const std::string dir = QU_BINARY_DIR "/zip/lz77_roundtrip_";
    std::string cmd = "python3 '" QU_SOURCE_DIR "/tools/pack_messages.py' --lz77";
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string in = dir + std::to_string(i) + ".in";
        FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so nothing is written, but the empty file
        // still has to exist for the packer.
        if (!inputs[i].second.empty())
            std::fwrite(inputs[i].second.data(), 1, inputs[i].second.size(), f);
        std::fclose(f);
        cmd += " '" + in + "' '" + dir + std::to_string(i) + ".out'";
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].first);
        auto block = ReadBinary(dir + std::to_string(i) + ".out");
        auto r = Expand(block);
        EXPECT_EQ(r.Result, 0);
        // Compared as a plain truth value, so a mismatch does not print thousands of bytes.
        EXPECT_TRUE(r.Output == inputs[i].second);
        std::remove((dir + std::to_string(i) + ".in").c_str());
        std::remove((dir + std::to_string(i) + ".out").c_str());
    }
}
#endif
