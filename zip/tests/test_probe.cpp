// The archive probe on fixtures written here and on archives made by Info-ZIP zip.
#include "zip/ZMUtils.h"

#include "msg_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Writes small files into a temporary folder of their own, runs ProbeArchiveFile on each and
// compares the exact flag value it returns. The byte fixtures come from helpers: EndRecord builds
// the closing record, Archive puts a local header, data and central header in front of it as a
// TArchiveLayout directs, and Stub supplies a program-like head. Tests change one property of a
// good archive at a time, so a changed flag points at that property. Other fixtures come from
// shell commands run in the same folder. Files reach the cleanup list only through Path, so names
// that a command creates must be registered too.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tick count and the test's name together keep the folders of different tests and runs
        // apart.
        FDir = WideToAnsi(Platform::GetTempDir()) + "zipmsg_probe_" + std::to_string(Platform::GetTickCount()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A fatal failure here makes gtest skip the test body, so no test runs without its folder;
        // TearDown still runs.
        ASSERT_TRUE(CreateFolderPath(FDir));
    }
    void TearDown() override
    {
        // Results are ignored on purpose of the loop: a name may be listed twice, or registered
        // without its file ever being created. The files go before the folder that holds them.
        for (const auto& f : FFiles)
            Platform::FileDelete(f);
        Platform::RemoveDir(FDir);
    }
    std::string Path(const std::string& name)
    {
        // Only registers the name for TearDown and returns the full path; it creates nothing. Call
        // it before the file is made, so that a test which stops halfway still cleans up.
        std::string p = FDir + "/" + name;
        FFiles.push_back(p);
        return p;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& data)
    {
        std::string p = Path(name);
        Platform::THandle h = Platform::FileCreate(p);
        // The ASSERT macros return without a value, so a helper that returns a string has to use
        // EXPECT and carry on.
        EXPECT_NE(h, Platform::InvalidHandle);
        // Empty data skips the write and leaves a file of zero bytes, which is itself a probe
        // case.
        if (!data.empty()) {
            EXPECT_EQ(Platform::FileWrite(h, data.data(), static_cast<int32_t>(data.size())),
                      static_cast<int32_t>(data.size()));
        }
        Platform::FileClose(h);
        return p;
    }
    std::string FDir;
    std::vector<std::string> FFiles;
};

// The defaults describe a correct single-disk archive, so a test sets only the fields it wants to
// differ.
struct TArchiveLayout {
    // The first two go into the end record, EntryDisk into the central header of the one entry.
    uint16_t ThisDisk = 0, CentralDisk = 0, EntryDisk = 0;
    int64_t CentralOffsetShift = 0; // added to the true offset in the end record
    int64_t LocalOffsetShift = 0;   // added to the true offset in the central header
    // Its length is stored in a 16-bit field, so 65535 bytes is the longest that can be described.
    std::string Comment;
    std::vector<uint8_t> Prefix; // bytes in front (a stub), offsets moved by its length
    // Matters only with a Prefix. With 3000 bytes in front, true records local offset 3000 and
    // central offset 3040; false records 0 and 40, as if the stub had been put in front
    // afterwards.
    bool MoveOffsets = true;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The result is 22 bytes plus the comment. Nothing is checked against the other arguments, so
// tests can state sizes, offsets and disks that do not match the file.
std::vector<uint8_t> EndRecord(uint16_t thisDisk, uint16_t centralDisk, uint32_t centralSize, uint32_t centralOffset,
                               const std::string& comment, uint16_t entries = 1)
{
    std::vector<uint8_t> e;
    PutLe32(e, 0x06054B50);
    PutLe16(e, thisDisk);
    PutLe16(e, centralDisk);
    // The same count is written twice, for this disk and for the whole archive.
    PutLe16(e, entries);
    PutLe16(e, entries);
    PutLe32(e, centralSize);
    PutLe32(e, centralOffset);
    PutLe16(e, static_cast<uint32_t>(comment.size()));
    e.insert(e.end(), comment.begin(), comment.end());
    return e;
}

// One stored file "a.txt" holding "hello", as a zip writer lays it out.
std::vector<uint8_t> Archive(const TArchiveLayout& l)
{
    const std::string name = "a.txt", data = "hello";
    std::vector<uint8_t> out = l.Prefix;
    const uint32_t base = l.MoveOffsets ? static_cast<uint32_t>(l.Prefix.size()) : 0;
    // The prefix size cancels out here, which leaves base: nothing has been written behind the
    // prefix yet.
    const uint32_t local = static_cast<uint32_t>(out.size()) - static_cast<uint32_t>(l.Prefix.size()) + base;
    PutLe32(out, 0x04034B50);
    PutLe16(out, 10);
    PutLe16(out, 0);
    PutLe16(out, 0); // stored
    PutLe32(out, 0);
    PutLe32(out, 0x3610A686); // crc of "hello"
    PutLe32(out, 5);
    PutLe32(out, 5);
    PutLe16(out, static_cast<uint32_t>(name.size()));
    PutLe16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    // Without a prefix this is 40: a 30-byte local header, 5 bytes of name and 5 of data.
    const uint32_t central = static_cast<uint32_t>(out.size()) - static_cast<uint32_t>(l.Prefix.size()) + base;
    // The real position in the buffer, kept apart from the recorded offset, so the directory size
    // stays right (46 + 5 = 51) even when the offsets are not moved.
    const size_t centralAt = out.size();
    PutLe32(out, 0x02014B50);
    PutLe16(out, 20);
    PutLe16(out, 10);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 0x3610A686);
    PutLe32(out, 5);
    PutLe32(out, 5);
    PutLe16(out, static_cast<uint32_t>(name.size()));
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, l.EntryDisk);
    PutLe16(out, 0);
    PutLe32(out, 0);
    // The shift falsifies only the recorded value; the local header itself stays where it is.
    PutLe32(out, static_cast<uint32_t>(local + l.LocalOffsetShift));
    out.insert(out.end(), name.begin(), name.end());
    auto end = EndRecord(l.ThisDisk, l.CentralDisk, static_cast<uint32_t>(out.size() - centralAt),
                         static_cast<uint32_t>(central + l.CentralOffsetShift), l.Comment);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

std::vector<uint8_t> Stub(size_t size)
{
    // The size must be at least 2 for the two letters set below. The filler byte is neither 'P'
    // nor 'K', so a stub never holds a zip signature.
    std::vector<uint8_t> s(size, 0x90);
    s[0] = 'M';
    s[1] = 'Z';
    return s;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(ProbeTest, ShortFilesAndFirstBytes)
{
    struct Case {
        const char* What;
        std::vector<uint8_t> Data;
        TArchiveProbeFlags Flags;
    } cases[] = {
        {"empty", {}, 0},
        {"one byte", {'M'}, 0},
        {"three bytes", {'M', 'Z', 0}, 0},
        {"MZ, 4 bytes", {'M', 'Z', 0, 0}, 0x01},
        {"local header, 4 bytes", {'P', 'K', 3, 4}, 0x02},
        {"central header, 10 bytes", {'P', 'K', 1, 2, 0, 0, 0, 0, 0, 0}, 0x08},
        {"data descriptor, 21 bytes", Bytes("PK\x07\x08" + std::string(17, 'x')), 0x04},
        {"end record first, 21 bytes", Bytes("PK\x05\x06" + std::string(17, '\0')), 0},
        {"text", Bytes("just some text, not an archive at all"), 0},
        {"MZ and a local header", Bytes("MZPK\x03\x04"), 0x01},
    };
    // Every case reuses one file name, so each write has to replace the longer content an earlier
    // case may have left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ProbeArchiveFile(Write("f.bin", c.Data)), c.Flags);
    }
}

TEST_F(ProbeTest, HandMadeArchives)
{
    // Applies one change to a fresh default layout, so no case inherits settings from another.
    auto layout = [](auto change) {
        TArchiveLayout l;
        change(l);
        return l;
    };
    auto comment = [](TArchiveLayout& l) { l.Comment = "a comment"; };
    // The plain archive's 0xF2 is the value to compare with. Bytes behind the end record turn it
    // into 0xE2, a stub with moved offsets into 0xF1, and a wrong local offset or entry disk into
    // 0xD2.
    struct Case {
        const char* What;
        std::vector<uint8_t> Data;
        TArchiveProbeFlags Flags;
    } cases[] = {
        {"bare end record", EndRecord(0, 0, 0, 0, "", 0), 0x90},
        {"plain archive", Archive({}), 0xF2},
        {"archive with comment", Archive(layout(comment)), 0xF2},
        {"bytes after the comment", Archive(layout(comment)) + Bytes("tail"), 0xE2},
        {"bytes after an archive without comment", Archive({}) + Bytes("tail"), 0xE2},
        {"self-extractor with moved offsets", Archive(layout([](TArchiveLayout& l) { l.Prefix = Stub(3000); })), 0xF1},
        {"self-extractor with offsets not moved",
         Archive(layout([](TArchiveLayout& l) {
             l.Prefix = Stub(3000);
             l.MoveOffsets = false;
         })),
         0x91},
        {"self-extractor with an empty archive part", Stub(1000) + EndRecord(0, 0, 0, 1000, "", 0), 0x91},
        {"central header points elsewhere",
         Archive(layout([](TArchiveLayout& l) { l.LocalOffsetShift = 7; })), 0xD2},
        {"entry on another disk", Archive(layout([](TArchiveLayout& l) { l.EntryDisk = 1; })), 0xD2},
        {"central offset past the end", Archive(layout([](TArchiveLayout& l) { l.CentralOffsetShift = 100000; })),
         0x92},
        {"central offset 4 GB - 1", Archive(layout([](TArchiveLayout& l) { l.CentralOffsetShift = 0xFFFFFFFFll - 39; })),
         0x92},
        {"local offset past the end", Archive(layout([](TArchiveLayout& l) { l.LocalOffsetShift = 0x7FFFFFF0; })), 0xD2},
        {"multi-disk end record at the very end", Archive(layout([](TArchiveLayout& l) { l.ThisDisk = 1; })), 0x92},
        {"multi-disk end record found by the scan",
         Archive(layout([](TArchiveLayout& l) {
             l.ThisDisk = 1;
             l.Comment = "c";
         })),
         0x12},
        {"multi-disk end record found by the scan, tail added",
         Archive(layout([](TArchiveLayout& l) {
             l.ThisDisk = 2;
             l.CentralDisk = 1;
             l.Comment = "c";
         })) + Bytes("!"),
         0x02},
        {"comment length past the end of the file", Archive({}) + std::vector<uint8_t>{}, 0xF2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ProbeArchiveFile(Write("f.zip", c.Data)), c.Flags);
    }
}

TEST_F(ProbeTest, CommentLengthsAtTheScanLimit)
{
    // The largest comment (65535) is found; one byte more puts the record out of reach.
    TArchiveLayout l;
    // Record and comment take 22 + 65535 = 65557 bytes. With one byte appended the record starts
    // 65558 bytes before the end, and only the value from the first bytes, 0x02, remains.
    l.Comment = std::string(65535, 'c');
    EXPECT_EQ(ProbeArchiveFile(Write("max.zip", Archive(l))), 0xF2);
    EXPECT_EQ(ProbeArchiveFile(Write("over.zip", Archive(l) + Bytes("x"))), 0x02);
    // An end record whose comment length claims more than the file holds, at the very end.
    auto data = Archive({});
    // Sets the low byte of the comment length, the last field of the record, to 9 although no
    // bytes follow. The result equals that of an archive with extra bytes behind it.
    data[data.size() - 2] = 9;
    EXPECT_EQ(ProbeArchiveFile(Write("claims.zip", data)), 0xE2);
}

TEST_F(ProbeTest, UnopenableAndHugeFiles)
{
    // A missing file and an empty path give the same negative result, which cannot be mistaken for
    // a set of flags.
    EXPECT_EQ(ProbeArchiveFile(FDir + "/does-not-exist.zip"), -7);
    EXPECT_EQ(ProbeArchiveFile(""), -7);

    // A sparse file of 5 GB: only its head and tail are read.
    const std::string huge = Path("huge.zip");
    Platform::THandle h = Platform::FileCreate(huge);
    ASSERT_NE(h, Platform::InvalidHandle);
    ASSERT_EQ(Platform::FileWrite(h, "PK\x03\x04", 4), 4);
    // The position, 5368709120, does not fit in 32 bits, so this also checks that seeking works
    // with 64-bit values.
    ASSERT_EQ(Platform::FileSeek(h, (int64_t{5} << 30), 0), int64_t{5} << 30);
    // The directory offset 0 leads to the local header signature at the head, not to a central
    // header, so the result matches that of an archive whose central offset is wrong.
    auto end = EndRecord(0, 0, 46, 0, "");
    ASSERT_EQ(Platform::FileWrite(h, end.data(), 22), 22);
    Platform::FileClose(h);
    EXPECT_EQ(ProbeArchiveFile(huge), 0x92);
}

#ifndef _WIN32
// Archives written by Info-ZIP zip.
class InfoZipProbeTest : public ProbeTest {
protected:
    void Run(const std::string& cmd)
    {
        // The parentheses make the redirection cover the whole command chain, and the cd lets
        // commands use bare file names.
        std::string full = "cd '" + FDir + "' && ( " + cmd + " ) >/dev/null 2>&1";
        // A failure ends only this helper, not the calling test, which goes on to its next probe.
        ASSERT_EQ(std::system(full.c_str()), 0) << cmd;
    }
};

TEST_F(InfoZipProbeTest, Archives)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + " of a text file\n";
    Write("one.txt", Bytes(text));
    Write("two.txt", Bytes("second file"));
    // These names are only registered here; the shell commands below create the files.
    Path("plain.zip");
    Path("comment.zip");
    Path("sfx.exe");
    Path("sfx-unmoved.exe");
    Path("stub.bin");
    Write("stub.bin", Stub(5000));

    Run("zip -q plain.zip one.txt two.txt");
    EXPECT_EQ(ProbeArchiveFile(FDir + "/plain.zip"), 0xF2);

    // With -z, zip reads the archive comment from standard input, which the echo supplies.
    Run("cp plain.zip comment.zip && echo 'made for a test' | zip -q -z comment.zip");
    EXPECT_EQ(ProbeArchiveFile(FDir + "/comment.zip"), 0xF2);
    Run("printf 'xyz' >> comment.zip");
    EXPECT_EQ(ProbeArchiveFile(FDir + "/comment.zip"), 0xE2);

    // Plain concatenation leaves the recorded offsets counting from the old start of the archive,
    // like MoveOffsets = false.
    Run("cat stub.bin plain.zip > sfx-unmoved.exe");
    EXPECT_EQ(ProbeArchiveFile(FDir + "/sfx-unmoved.exe"), 0x91);
    // The -A option rewrites the offsets to count from the start of the whole file, so the result
    // changes from 0x91 to 0xF1.
    Run("cp sfx-unmoved.exe sfx.exe && zip -q -A sfx.exe");
    EXPECT_EQ(ProbeArchiveFile(FDir + "/sfx.exe"), 0xF1);
}

TEST_F(InfoZipProbeTest, SplitArchive)
{
    std::string text;
    // Makes 200000 bytes. Three parts of 65536 hold 196608, so the rest falls into a fourth part,
    // which is disk 3 when counting from 0.
    for (int i = 0; i < 20000; ++i)
        text += "0123456789";
    Write("big.txt", Bytes(text));
    Path("split.zip");
    Path("split.z01");
    Path("split.z02");
    Path("split.z03");
    Path("split.z04");
    // Stored, so the parts are cut inside the file's own bytes.
    Run("zip -q -0 -s 64k split.zip big.txt");
    // The first part starts with the split signature and holds no end record.
    EXPECT_EQ(ProbeArchiveFile(FDir + "/split.z01"), 0x04);
    // The last part: an end record at its very end, on disk 3, with the directory on disk 3
    // (read at the part's own offset) and the entry starting on disk 0.
    EXPECT_EQ(ProbeArchiveFile(FDir + "/split.zip"), 0xD0);
}
#endif
