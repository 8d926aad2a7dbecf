/*
 * Exercises the memory and file streams through their reads, writes, seeks and size changes, and
 * checks which exception a failed call raises. Each test drives its streams step by step, so an
 * expected position or size follows from the calls before it. The file tests work on real entries
 * in the temp folder and remove them at the end.
 */
#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The tick count varies the name between runs, but two calls in one tick differ only by leaf, so
// each test passes its own.
WideString TempName(const char* leaf)
{
    return Platform::GetTempDir() + AsciiToWide(leaf) + AsciiToWide(std::to_string(Platform::GetTickCount()));
}

} // namespace

TEST(MemoryStream, GrowsSeeksAndReportsShortTransfers)
{
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Seek(10, soBeginning), 10);
    m.WriteBuffer("!", 1); // writing past the end fills the gap
    EXPECT_EQ(m.Size(), 11);
    m.SetPosition(0);
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 16), 11);
    EXPECT_EQ(std::memcmp(buf, "hello\0\0\0\0\0!", 11), 0);
    EXPECT_EQ(m.Read(buf, 1), 0);
    // From 8 only three of the 11 bytes are left, so asking ReadBuffer for four raises, where Read
    // would return a short count.
    m.SetPosition(8);
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
    EXPECT_EQ(m.Seek(-1, soBeginning), -1);
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
}

TEST(MemoryStream, FixedMemoryIsReadOnly)
{
    const char data[] = "abc";
    // The length 3 leaves out the closing zero of the literal, so one back from the end is 'c'.
    TCustomMemoryStream view(data, 3);
    EXPECT_THROW(view.WriteBuffer("x", 1), EWriteError);
    EXPECT_THROW(view.SetSize(10), EStreamError);
    char c;
    view.Seek(-1, soEnd);
    view.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'c');
}

TEST(FileStream, CreateWriteReopenReadAndTruncate)
{
    WideString name = TempName("rtl-stream-");
    {
        TFileStream f(name, fmCreate);
        std::vector<uint8_t> big(3 << 20);
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<uint8_t>(i * 7);
        f.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
        EXPECT_EQ(f.Size(), 3 << 20);
        f.SetSize(100);
        EXPECT_EQ(f.Size(), 100);
    }
    {
        TFileStream f(name, fmOpenRead | fmShareDenyWrite);
        uint8_t b[100];
        f.ReadBuffer(b, 100);
        EXPECT_EQ(b[99], static_cast<uint8_t>(99 * 7));
        EXPECT_THROW(f.ReadBuffer(b, 1), EReadError);
        TMemoryStream copy;
        // A count of 0 asks for the whole source from its start: f already stands at its end here,
        // yet all 100 bytes arrive.
        EXPECT_EQ(copy.CopyFrom(f, 0), 100);
        EXPECT_EQ(copy.Memory()[50], static_cast<uint8_t>(50 * 7));
    }
    EXPECT_TRUE(Platform::FileDelete(name));
    EXPECT_EQ(Platform::FileGetAttr(name), -1);
    EXPECT_THROW(TFileStream(name, fmOpenRead), EFOpenError);
}

TEST(FileStream, FoldersAreNotFiles)
{
    WideString dir = TempName("rtl-dir-");
    ASSERT_TRUE(Platform::CreateDir(dir));
    EXPECT_NE(Platform::FileGetAttr(dir) & Platform::faDirectory, 0);
    EXPECT_THROW(TFileStream(dir, fmOpenRead), EFOpenError);
    EXPECT_FALSE(Platform::CreateDir(dir));
    EXPECT_TRUE(Platform::RemoveDir(dir));
}
