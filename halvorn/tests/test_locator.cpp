// The trailer search: both forms, the scan window, refusals, and damaged or random files.
#include "halvorn/Locator.h"
#include "ImageStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

struct TLocate {
    bool Found = false;
    int64_t Offset = -1, Size = -1;
};

TLocate Locate(TStream& s)
{
    TLocate r;
    r.Found = FindEmbeddedData(s, r.Offset, r.Size);
    return r;
}

struct TLayoutCase {
    const char* Name;
    int64_t FileSize, DataStart, Marker;
    bool NewForm;
    bool Found;
};

class LocatorLayout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(LocatorLayout, FindsOrRefuses)
{
    const auto& c = GetParam();
    TImageStream image(c.FileSize);
    PutTrailer(image, c.DataStart, c.Marker, c.NewForm);
    TLocate r = Locate(image);
    ASSERT_EQ(r.Found, c.Found);
    if (c.Found) {
        EXPECT_EQ(r.Offset, c.DataStart);
        EXPECT_EQ(r.Size, c.Marker - c.DataStart - 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocatorLayout,
    ::testing::Values(
        // 600,000 bytes, data at 500,000, marker at the very end: V = 100,000 (new) or 500,000 (old), Size 99,986.
        TLayoutCase{"NewFormAtEnd", 600000, 500000, 599990, true, true},
        TLayoutCase{"OldFormAtEnd", 600000, 500000, 599990, false, true},
        TLayoutCase{"NewFormWithTail", 601000, 500000, 599990, true, true},
        TLayoutCase{"OldFormWithTail", 601000, 500000, 599990, false, true},
        TLayoutCase{"MarkerStartsWindowBeforeEnd", 620480, 500000, 600000, true, true},
        TLayoutCase{"MarkerOneBeforeWindow", 620481, 500000, 600000, true, false},
        TLayoutCase{"OldMarkerOneBeforeWindow", 620481, 500000, 600000, false, false},
        TLayoutCase{"ExactlySmallestFile", 512000, 400000, 511990, true, true},
        TLayoutCase{"OneByteTooSmall", 511999, 400000, 511989, true, false},
        TLayoutCase{"DataAtStartOfFile", 512000, 0, 511990, false, true},
        TLayoutCase{"DataIsJustItsSignature", 600000, 599975, 599990, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Locator, ReportsTheSizeOfTheWorkedExample)
{
    TImageStream image(600000);
    PutTrailer(image, 500000, 599990, true);
    TLocate r = Locate(image);
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Offset, 500000);
    EXPECT_EQ(r.Size, 99986);
}

TEST(Locator, TooSmallFileIsRefusedWithoutReading)
{
    TImageStream image(511999);
    PutTrailer(image, 400000, 511989, true);
    EXPECT_FALSE(Locate(image).Found);
    EXPECT_EQ(image.BytesRead(), 0);
}

TEST(Locator, EarlierMarkerInTailWinsWhateverItsForm)
{
    for (bool earlierIsNew : {true, false}) {
        SCOPED_TRACE(earlierIsNew ? "new form first" : "old form first");
        TImageStream image(610000);
        // Two complete trailers, each pointing at its own data.
        PutTrailer(image, 400000, 600000, earlierIsNew);
        PutTrailer(image, 500000, 605000, !earlierIsNew);
        TLocate r = Locate(image);
        ASSERT_TRUE(r.Found);
        EXPECT_EQ(r.Offset, 400000);
        EXPECT_EQ(r.Size, 600000 - 400000 - 4);
    }
}

TEST(Locator, MarkerAtTheEndBeatsOneEarlierInTheWindow)
{
    TImageStream image(610000);
    PutTrailer(image, 400000, 600000, true);
    PutTrailer(image, 500000, 609990, false);
    TLocate r = Locate(image);
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Offset, 500000);
}

TEST(Locator, SignatureIsComparedExactly)
{
    for (const char* sig : {"qntdatafile", "QNTDataFilf", "QNTDATAFILE", "xxxxxxxxxxx"}) {
        SCOPED_TRACE(sig);
        TImageStream image(600000);
        PutTrailer(image, 500000, 599990, true);
        image.Put(500000, sig);
        EXPECT_FALSE(Locate(image).Found);
    }
}

TEST(Locator, NoMarkerOrWrongMarkerIsRefused)
{
    for (const char* marker : {"NEW-SAFLAF", "standalone", "STANDALON", "NEW_SAFLAG"}) {
        SCOPED_TRACE(marker);
        TImageStream image(600000);
        image.Put(500000, "QNTDataFile");
        image.PutInt32(599986, 100000);
        image.Put(599990, marker);
        EXPECT_FALSE(Locate(image).Found);
    }
}

// Length fields that point outside the data: before the file, past it, into the trailer or the
// tail (where the bytes happen to read "QNTDataFile"), or values that would wrap in 32 bits.
struct TValueCase {
    const char* Name;
    bool NewForm;
    int32_t Value;
    int64_t SignatureAt; // -1: none planted
};

class LocatorLengthField : public ::testing::TestWithParam<TValueCase> {};

TEST_P(LocatorLengthField, IsRefused)
{
    const auto& c = GetParam();
    // Marker at 599,000 with a 990-byte tail; real data at 500,000.
    TImageStream image(600000);
    image.Put(500000, "QNTDataFile");
    if (c.SignatureAt >= 0)
        image.Put(c.SignatureAt, "QNTDataFile");
    image.PutInt32(599000 - 4, c.Value);
    image.Put(599000, c.NewForm ? "NEW-SAFLAG" : "STANDALONE");
    EXPECT_FALSE(Locate(image).Found);
}

INSTANTIATE_TEST_SUITE_P(
    Mended, LocatorLengthField,
    ::testing::Values(
        TValueCase{"OldNegative", false, -5, -1},
        TValueCase{"OldAtFileSize", false, 600000, -1},
        TValueCase{"OldBeyondFile", false, 700000, -1},
        TValueCase{"OldMin", false, std::numeric_limits<int32_t>::min(), -1},
        TValueCase{"OldMax", false, std::numeric_limits<int32_t>::max(), -1},
        TValueCase{"NewBeforeFile", true, 599011, -1},
        TValueCase{"NewMin", true, std::numeric_limits<int32_t>::min(), -1},
        TValueCase{"NewMax", true, std::numeric_limits<int32_t>::max(), -1},
        // Size zero: data would start at the length field.
        TValueCase{"NewSizeZero", true, 14, -1},
        TValueCase{"OldSizeZero", false, 599000 - 4, -1},
        // Start in the tail after the marker, where a signature sits: size would be negative.
        TValueCase{"NewIntoTail", true, -200, 599210},
        TValueCase{"OldIntoTail", false, 599500, 599500},
        // Start inside the marker.
        TValueCase{"OldIntoMarker", false, 599002, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Locator, DataThatOverlapsItsOwnLengthFieldIsRefused)
{
    // Old form whose length field's first byte is 'e' (0x65): the signature at the start reads
    // "QNTDataFil" + that byte, though only 10 bytes of data lie before the length field.
    const int64_t start = 0x0007A165; // 500,069
    const int64_t marker = start + 10 + 4;
    TImageStream image(512000);
    image.Put(start, "QNTDataFil");
    image.PutInt32(marker - 4, static_cast<int32_t>(start));
    image.Put(marker, "STANDALONE");
    EXPECT_FALSE(Locate(image).Found);
}

TEST(Locator, FilesOf2GiBAndMoreAreOutOfRange)
{
    const int64_t limit = int64_t{1} << 31;
    for (int64_t size : {limit - 1, limit, limit + 600000}) {
        SCOPED_TRACE(size);
        TImageStream image(size);
        PutTrailer(image, size - 100000, size - 10, true);
        EXPECT_EQ(Locate(image).Found, size < limit);
    }
}

// Checks what a found result promises, against the image itself.
void ExpectConsistent(TImageStream& image, const TLocate& r)
{
    if (!r.Found)
        return;
    const int64_t size = image.Size();
    EXPECT_GE(r.Offset, 0);
    EXPECT_GE(r.Size, 11);
    EXPECT_LE(r.Offset + r.Size + 4 + 10, size);
    char sig[11];
    image.SetPosition(r.Offset);
    image.ReadBuffer(sig, 11);
    EXPECT_EQ(std::string(sig, 11), "QNTDataFile");
}

TEST(Locator, RandomTailsNeverGiveAnImpossibleResult)
{
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        const int64_t size = 512000 + rng() % 100000;
        TImageStream image(size, static_cast<char>(byte(rng)));
        // Random bytes over the window, with markers, length fields and signatures sprinkled in.
        std::string tail(TrailerWindow, '\0');
        for (char& ch : tail)
            ch = static_cast<char>(byte(rng));
        for (int k = rng() % 4; k > 0; --k) {
            const char* m = rng() % 2 ? "NEW-SAFLAG" : "STANDALONE";
            size_t at = 4 + rng() % (tail.size() - 14);
            tail.replace(at, 10, m);
            uint32_t v = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng() % (size + 40));
            for (int b = 0; b < 4; ++b)
                tail[at - 4 + b] = static_cast<char>(v >> (8 * b));
        }
        image.Put(size - TrailerWindow, tail);
        for (int k = rng() % 3; k > 0; --k)
            image.Put(static_cast<int64_t>(rng() % (size - 11)), "QNTDataFile");
        TLocate r = Locate(image);
        ExpectConsistent(image, r);
    }
}

TEST(Locator, TruncatedImagesAreRefusedOrConsistent)
{
    // A good image cut at every length around its trailer: only cuts that leave a marker at the end
    // or in the window may be found, and then only consistently.
    TImageStream whole(601000);
    PutTrailer(whole, 500000, 599990, true);
    const std::string bytes = whole.Bytes();
    for (int64_t cut = 599970; cut <= 601000; cut += (cut < 600010 ? 1 : 97)) {
        SCOPED_TRACE(cut);
        TImageStream image(cut);
        image.Put(0, std::string_view(bytes).substr(0, static_cast<size_t>(cut)));
        TLocate r = Locate(image);
        EXPECT_EQ(r.Found, cut >= 600000);
        ExpectConsistent(image, r);
    }
}

} // namespace
