// Path helpers, folder creation, handles, the version test and the signature variables.
#include "zip/ZMUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Shift-JIS lead bytes, for the double-byte cases.
bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Composes the path and creates nothing, so a test can first expect the folder to be missing. The
// tick count in the name changes with time, so a test calls this once and keeps the result; a
// second call may name another folder.
std::string TempRoot()
{
    std::string dir = WideToAnsi(Platform::GetTempDir()) + "zipmsg_utils_" + std::to_string(Platform::GetTickCount());
    return dir;
}

} // namespace

TEST(ZipSignatures, VariablesHoldTheRecordSignatures)
{
    // The values are the four signature bytes read as little-endian: 50 4B 03 04 in the file, the
    // letters PK followed by 3 and 4, gives 0x04034B50.
    EXPECT_EQ(LocalFileHeaderSig, 0x04034B50u);
    EXPECT_EQ(CentralFileHeaderSig, 0x02014B50u);
    EXPECT_EQ(EndCentralDirSig, 0x06054B50u);
    EXPECT_EQ(DataDescriptorSig, 0x08074B50u);
}

TEST(JoinPath, Cases)
{
    // At most one backslash is dropped at the joint: two plus two in the last row leave three. A
    // forward slash is no delimiter here, so "a/" still gets a backslash. After "C:" none is put
    // in, because that would turn a drive-relative path into one from the root, but a backslash
    // that Name brings is kept. If one side is empty, the other comes back unchanged.
    struct Case {
        const char* Folder;
        const char* Name;
        const char* Joined;
    } cases[] = {
        {"a", "b", "a\\b"},       {"a\\", "\\b", "a\\b"},     {"a\\", "b", "a\\b"},   {"a", "\\b", "a\\b"},
        {"C:", "b", "C:b"},       {"C:", "\\b", "C:\\b"},     {"", "b", "b"},         {"a", "", "a"},
        {"", "", ""},             {"a/", "b", "a/\\b"},       {"\\\\srv\\share", "DelZip179.dll", "\\\\srv\\share\\DelZip179.dll"},
        {"a\\\\", "\\\\b", "a\\\\\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.Folder, c.Name), c.Joined) << c.Folder << " + " << c.Name;
}

TEST(SetTrailingDelimiter, Cases)
{
    // An added delimiter copies the last one found in the path: "a\b/c" gets a slash, "a/b\c" a
    // backslash, and a path with none, even an empty one, gets a backslash. Removal takes off a
    // single delimiter, so a lone backslash becomes the empty string.
    struct Case {
        const char* Path;
        bool Wanted;
        const char* Result;
    } cases[] = {
        {"", true, "\\"},        {"", false, ""},          {"a/b", true, "a/b/"},   {"a\\b", true, "a\\b\\"},
        {"a\\b\\", false, "a\\b"}, {"a\\b\\", true, "a\\b\\"}, {"a/b/", false, "a/b"}, {"a\\b", false, "a\\b"},
        {"ab", true, "ab\\"},    {"a\\b/c", true, "a\\b/c/"}, {"a/b\\c", true, "a/b\\c\\"}, {"\\", false, ""},
        {"a\\\\", false, "a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetTrailingDelimiter(c.Path, c.Wanted), c.Result) << c.Path << ' ' << c.Wanted;
}

TEST(SetTrailingDelimiter, DoubleByteTrailIsNoDelimiter)
{
    // "\x95\x5C" is one Shift-JIS character whose second byte is a backslash.
    const AnsiString path = "a\\\x95\x5C";
    EXPECT_EQ(SetTrailingDelimiter(path, false, ShiftJisLead), path);
    EXPECT_EQ(SetTrailingDelimiter(path, true, ShiftJisLead), path + "\\");
    EXPECT_EQ(SetTrailingDelimiter(path + "\\", false, ShiftJisLead), path);
    // The backslash inside the character does not count as the last delimiter either, so the slash
    // after x decides what is added.
    EXPECT_EQ(SetTrailingDelimiter("x/\x95\x5C", true, ShiftJisLead), "x/\x95\x5C/");
    // Without the double-byte code page the same bytes end in a delimiter.
    EXPECT_EQ(SetTrailingDelimiter(path, false), "a\\\x95");
}

TEST(ConvertSlashes, Cases)
{
    EXPECT_EQ(ConvertSlashes("a\\b\\c", true), "a/b/c");
    EXPECT_EQ(ConvertSlashes("a/b/c", false), "a\\b\\c");
    EXPECT_EQ(ConvertSlashes("a/b\\c", true), "a/b/c");
    EXPECT_EQ(ConvertSlashes("a/b\\c", false), "a\\b\\c");
    EXPECT_EQ(ConvertSlashes("", false), "");
    // Trail bytes of double-byte characters stay as they are, also at the very end.
    EXPECT_EQ(ConvertSlashes("d/\x95\x5C/e\\\x81/", true, ShiftJisLead), "d/\x95\x5C/e/\x81/");
    // Here the second byte has the value of a slash; it must stay while the real slashes on both
    // sides are turned.
    EXPECT_EQ(ConvertSlashes("d/\x95\x2F/e", false, ShiftJisLead), "d\\\x95\x2F\\e");
    // A lead byte with no second byte after it is kept, and the scan has to end there.
    EXPECT_EQ(ConvertSlashes("x\x81", false, ShiftJisLead), "x\x81");
}

TEST(FolderPaths, ExistsAndCreate)
{
    const std::string root = TempRoot();
    // An empty path counts as an existing folder, and CreateFolderPath agrees below by returning
    // true for it.
    EXPECT_TRUE(FolderExists(""));
    EXPECT_FALSE(FolderExists(root));
    EXPECT_TRUE(FolderExists(WideToAnsi(Platform::GetTempDir())));

    const std::string deep = root + "/one/two/three";
    EXPECT_TRUE(CreateFolderPath(deep + "/"));
    EXPECT_TRUE(FolderExists(deep));
    EXPECT_TRUE(FolderExists(root + "/one"));
    EXPECT_TRUE(CreateFolderPath(deep)); // already there
    EXPECT_TRUE(CreateFolderPath(""));

    // A file in the way: neither a folder nor creatable below.
    const std::string file = root + "/file";
    Platform::THandle h = Platform::FileCreate(file);
    ASSERT_NE(h, Platform::InvalidHandle);
    Platform::FileClose(h);
    EXPECT_FALSE(FolderExists(file));
    EXPECT_FALSE(CreateFolderPath(file));
    EXPECT_FALSE(CreateFolderPath(file + "/below/more"));
    EXPECT_FALSE(FolderExists(file + "/below"));

    // Innermost first, so that each folder is empty when its turn comes.
    Platform::FileDelete(file);
    Platform::RemoveDir(deep);
    Platform::RemoveDir(root + "/one/two");
    Platform::RemoveDir(root + "/one");
    Platform::RemoveDir(root);
}

TEST(FileHandles, SeekAndClose)
{
    const std::string root = TempRoot();
    ASSERT_TRUE(CreateFolderPath(root));
    const std::string file = root + "/seek.bin";
    Platform::THandle h = Platform::FileCreate(file);
    ASSERT_NE(h, Platform::InvalidHandle);
    ASSERT_EQ(Platform::FileWrite(h, "0123456789", 10), 10);
    // Origins 0, 1 and 2 count from the start, the current position and the end: 3, then 3 + 2 =
    // 5, then 10 - 4 = 6, which is where the read finds '6'.
    EXPECT_EQ(SeekFile64(h, 3, 0), 3);
    EXPECT_EQ(SeekFile64(h, 2, 1), 5);
    EXPECT_EQ(SeekFile64(h, -4, 2), 6);
    char c = 0;
    EXPECT_EQ(Platform::FileRead(h, &c, 1), 1);
    EXPECT_EQ(c, '6');
    // Eleven back from the end of ten bytes lies before the start, which is answered with -1.
    EXPECT_EQ(SeekFile64(h, -11, 2), -1);
    EXPECT_EQ(SeekFile64(h, int64_t{5} << 32, 0), int64_t{5} << 32); // beyond 4 GB, nothing written

    Platform::THandle var = h;
    // The call resets the variable it is given, which is what lets the second close do nothing.
    // The copy in h still holds the old value and must not be used from here on.
    CloseFileHandle(var);
    EXPECT_EQ(var, Platform::InvalidHandle);
    CloseFileHandle(var); // nothing to do
    EXPECT_EQ(var, Platform::InvalidHandle);
    EXPECT_EQ(SeekFile64(Platform::InvalidHandle, 0, 0), -1);

    Platform::FileDelete(file);
    Platform::RemoveDir(root);
}

TEST(IsXPOrLater, ThisSystem)
{
    // Wine and the native stand-in both report Windows 7.
    EXPECT_TRUE(IsXPOrLater());
}
