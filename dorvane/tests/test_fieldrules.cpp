// Dorvane's reading of its fields: trimming, the input folder's form, the forced extension, where the
// program to run may lie, and the message texts with their values.
#include "dorvane/FieldRules.h"
#include "dorvane/Res.h"

#include "rtl/Platform.h"

#include <gtest/gtest.h>

namespace {

// Results become UTF-8 so that they compare with plain narrow literals and a failed check prints
// readable text.
std::string S(const WideString& w) { return WideToUtf8(w); }

TEST(FieldRules, InputFolderLosesOneBackslashButADriveRootStaysARoot)
{
    // Just one trailing backslash goes, so two become one. A bare "d:" gains a backslash because
    // Windows reads it as that drive's current folder; "1:" stays as typed, a digit being no drive
    // letter.
    struct Case {
        const char16_t* in;
        const char* out;
    } cases[] = {
        {u"C:\\Data\\", "C:\\Data"},       {u"C:\\Data", "C:\\Data"},  {u"C:\\Data\\\\", "C:\\Data\\"},
        {u"D:\\", "D:\\"},                  {u"d:", "d:\\"},            {u"\\\\server\\share\\", "\\\\server\\share"},
        {u"relative\\", "relative"},       {u"1:", "1:"},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(InputFolderOf(c.in)), c.out) << S(c.in);
}

TEST(FieldRules, OutputGetsTheExeExtension)
{
    // Only the last extension is replaced, and ".exe" in any case of letters stays as typed.
    struct Case {
        const char16_t* in;
        const char* out;
        bool changed;
    } cases[] = {
        {u"C:\\out\\setup.zip", "C:\\out\\setup.exe", true},
        {u"C:\\out\\setup.EXE", "C:\\out\\setup.EXE", false},
        {u"C:\\out\\setup.Exe", "C:\\out\\setup.Exe", false},
        {u"C:\\out\\setup", "C:\\out\\setup.exe", true},
        {u"C:\\my.folder\\setup", "C:\\my.folder\\setup.exe", true}, // the dot of a folder is no extension
        {u"C:setup", "C:setup.exe", true},
        {u"setup.tar.gz", "setup.tar.exe", true},
        {u"setup.", "setup.exe", true},
    };
    for (auto& c : cases) {
        // The call edits its argument in place and returns whether it changed it, so each case
        // starts from a fresh copy.
        WideString name = c.in;
        EXPECT_EQ(ForceExeExtension(name), c.changed) << S(c.in);
        EXPECT_EQ(S(name), c.out);
    }
}

TEST(FieldRules, ProgramToRunMustLieInsideTheFolder)
{
    // Two dots matter only as a whole path part, not inside or before a name.
    for (const char16_t* inside : {u"setup.exe", u"bin\\setup.exe", u"bin/setup.exe", u".\\setup.exe",
                                   u"my..name.exe", u"..setup.exe", u"run me.exe"})
        EXPECT_TRUE(RunFileStaysInside(inside)) << S(inside);
    // "bin\.." is refused though it climbs no higher than the folder itself. Parts made only of
    // dots and blanks, such as ".. ", are refused too, as Windows drops trailing dots and blanks
    // from names.
    for (const char16_t* outside : {u"", u"..\\setup.exe", u"bin\\..\\..\\setup.exe", u"bin\\..", u"\\setup.exe",
                                    u"/setup.exe", u"C:\\setup.exe", u"C:setup.exe", u"\\\\server\\share\\a.exe",
                                    u"...\\setup.exe", u".. \\setup.exe", u"bin\\. .\\x.exe"})
        EXPECT_FALSE(RunFileStaysInside(outside)) << S(outside);
}

TEST(FieldRules, FolderAndNameJoinWithOneBackslash)
{
    EXPECT_EQ(S(JoinFolder(u"C:\\Data", u"setup.exe")), "C:\\Data\\setup.exe");
    // A root already ends in its backslash, so none is added.
    EXPECT_EQ(S(JoinFolder(u"C:\\", u"setup.exe")), "C:\\setup.exe");
}

TEST(Messages, TextsWithTwoValuesTakeThemInOrder)
{
    EXPECT_EQ(S(WideFormat(SRunFileNotFound, {u"setup.exe", u"C:\\Data"})),
              "Unable to find 'setup.exe' in 'C:\\Data'.");
    // An inserted value is not read again for placeholders, so a folder name holding "%s" appears
    // unchanged.
    EXPECT_EQ(S(WideFormat(SFolderNotFound, {u"100%s"})), "Unable to find folder '100%s'.");
}

} // namespace
