// Writing the menu data out: outcomes, the exact bytes, same-file refusal and what a failure leaves.
#include "halvorn/Convert.h"
#include "halvorn/FileIdentity.h"
#include "halvorn/Res.h"
#include "TestFiles.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using Convert = ScratchFolder;

TEST_F(Convert, WritesTheEmbeddedDataByteForByte)
{
    struct TCase {
        int64_t Stub, Data, Tail;
        bool NewForm;
    };
    // Small and several blocks long (not a multiple of the block), both forms, with and without a tail.
    const TCase cases[] = {
        {500000, 99986, 0, true},
        {500000, 99986, 1000, false},
        {600000, 3 * ConvertBlockSize + 12345, 20470, true},
        {512000, 11, 0, false},
    };
    // The cases share both names, so from the second one on the restore also replaces the target
    // left by the case before.
    WideString source = Path("Demo.exe"), target = Path("Demo.qnt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Data);
        TStandalone s = MakeStandalone(c.Stub, c.Data, c.Tail, c.NewForm, static_cast<uint32_t>(c.Data));
        WriteFile(source, s.Image);
        ASSERT_EQ(RestoreMenuData(source, target), TConvertResult::crConverted);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes.
        EXPECT_TRUE(ReadFile(target) == s.Data);
        EXPECT_TRUE(ReadFile(source) == s.Image);
    }
}

TEST_F(Convert, ExistingTargetIsReplacedByExactlyTheData)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 1);
    WideString source = Path("a.exe"), target = Path("a.qnt");
    WriteFile(source, s.Image);
    // Longer than the 99986 bytes of new data, so any part of the old file that survived would
    // show in the comparison.
    WriteFile(target, std::string(300000, 'z'));
    ASSERT_EQ(RestoreMenuData(source, target), TConvertResult::crConverted);
    EXPECT_TRUE(ReadFile(target) == s.Data);
}

TEST_F(Convert, SourceFaults)
{
    WideString folder = SubDir("folder.exe");
    WideString missing = Path("missing.exe");
    WideString small = Path("small.exe"), plain = Path("plain.exe"), target = Path("out.qnt");
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 2);
    // Cuts 88001 bytes off the front of the 600000. The new form counts back from the marker, so
    // its field still leads to the signature, now at 411999, and only the size is left as a reason
    // to refuse.
    WriteFile(small, s.Image.substr(s.Image.size() - 511999)); // trailer intact, file too small
    std::string broken = s.Image;
    // Offset 500000 is the stub size, where the signature starts. Three letters change case and no
    // length changes, so the trailer still points there.
    broken.replace(500000, 3, "qnt");
    WriteFile(plain, broken);

    EXPECT_EQ(RestoreMenuData(missing, target), TConvertResult::crCannotOpenSource);
    EXPECT_EQ(RestoreMenuData(folder, target), TConvertResult::crCannotOpenSource);
    EXPECT_EQ(RestoreMenuData(small, target), TConvertResult::crNotStandalone);
    EXPECT_EQ(RestoreMenuData(plain, target), TConvertResult::crNotStandalone);
    EXPECT_FALSE(Exists(target)); // refused before the target is touched
}

TEST_F(Convert, TargetThatCannotBeCreated)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 3);
    WideString source = Path("a.exe");
    WriteFile(source, s.Image);
    // Built by hand instead of through Path, since nothing can come into being under this name and
    // TearDown has nothing to remove.
    WideString noFolder = FDir + PathDelim + AsciiToWide("no-such-folder") + PathDelim + AsciiToWide("a.qnt");
    EXPECT_EQ(RestoreMenuData(source, noFolder), TConvertResult::crCannotCreateTarget);
    // Here the name is taken by a folder, which must be reported as a target fault and not as a
    // failed copy.
    WideString folder = SubDir("a-folder.qnt");
    EXPECT_EQ(RestoreMenuData(source, folder), TConvertResult::crCannotCreateTarget);
    EXPECT_EQ(RestoreMenuData(source, u""), TConvertResult::crCannotCreateTarget);
}

TEST_F(Convert, SameFileIsRefusedBeforeAnythingIsWritten)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 4);
    WideString source = Path("same.exe");
    WriteFile(source, s.Image);
    const WideString d = FDir + PathDelim;
    // Three texts for one file: comparing the names as strings would miss the second and third.
    const WideString spellings[] = {
        source,
        d + u"." + PathDelim + u"same.exe",
        d + u"sub" + PathDelim + u".." + PathDelim + u"same.exe",
    };
    // The folder has to exist before the loop, because POSIX looks up "sub" itself before it
    // follows the "..".
    SubDir("sub");
    for (const auto& name : spellings) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(RestoreMenuData(source, name), TConvertResult::crSameFile);
        // Opening the source as a target would have emptied it, so the result code alone is not
        // enough.
        EXPECT_TRUE(ReadFile(source) == s.Image);
    }
}

TEST_F(Convert, IdentityTellsFilesApart)
{
    WideString a = Path("a.bin"), b = Path("b.bin");
    WriteFile(a, "a");
    WriteFile(b, "a");
    // The handle stays open during the checks, which compare an open file with names, as a restore
    // must do with its source and target.
    Platform::THandle h = Platform::FileOpen(a, fmOpenRead | fmShareDenyNone);
    ASSERT_NE(h, Platform::InvalidHandle);
    EXPECT_TRUE(IsSameFile(h, a));
    EXPECT_FALSE(IsSameFile(h, b)); // same contents, another file
    // A name that can't be looked up counts as a different file; otherwise a target that doesn't
    // exist yet would be refused.
    EXPECT_FALSE(IsSameFile(h, Path("missing.bin")));
    EXPECT_FALSE(IsSameFile(h, u""));
    EXPECT_FALSE(IsSameFile(Platform::InvalidHandle, a));
    Platform::FileClose(h);
}

TEST(ConvertMessages, EveryOutcomeShowsItsTextWithTheRightName)
{
    const WideString src = u"C:\\Menus\\Demo.exe", tgt = u"C:\\Menus\\Demo.qnt";
    struct TCase {
        TConvertResult Result;
        const char16_t* Text;
    };
    // The source faults name the source and the last three outcomes name the target, all three
    // with the same text. A swap of the two names would therefore show.
    const TCase cases[] = {
        {TConvertResult::crConverted, u"Conversion finished successfully."},
        {TConvertResult::crCannotOpenSource, u"Unable to open source file 'C:\\Menus\\Demo.exe'."},
        {TConvertResult::crNotStandalone, u"'C:\\Menus\\Demo.exe' is not a stand-alone executable menu."},
        {TConvertResult::crSameFile,
         u"Unable to write to 'C:\\Menus\\Demo.qnt', make sure you have write permission of this location."},
        {TConvertResult::crCannotCreateTarget,
         u"Unable to write to 'C:\\Menus\\Demo.qnt', make sure you have write permission of this location."},
        {TConvertResult::crCopyFailed,
         u"Unable to write to 'C:\\Menus\\Demo.qnt', make sure you have write permission of this location."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertResultText(c.Result, src, tgt), WideString(c.Text));
    // A name is inserted as it is, never formatted again.
    EXPECT_EQ(FormatMessageText(SOverwriteQuery, u"100%s.qnt"),
              u"A file with the name '100%s.qnt' already exists, do you want to overwrite it?");
    // A doubled percent sign in the pattern comes out as a single one.
    EXPECT_EQ(FormatMessageText(u"50%% of %s", u"x"), u"50% of x");
}

#ifndef _WIN32
TEST_F(Convert, SameFileThroughHardAndSymbolicLinks)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 5);
    WideString source = Path("linked.exe"), hard = Path("hard.qnt"), soft = Path("soft.qnt");
    WriteFile(source, s.Image);
    // A hard link is a second name for the same inode, so no path resolution could reveal it; only
    // the device and inode numbers can.
    ASSERT_EQ(::link(WideToUtf8(source).c_str(), WideToUtf8(hard).c_str()), 0);
    ASSERT_EQ(::symlink(WideToUtf8(source).c_str(), WideToUtf8(soft).c_str()), 0);
    EXPECT_EQ(RestoreMenuData(source, hard), TConvertResult::crSameFile);
    EXPECT_EQ(RestoreMenuData(source, soft), TConvertResult::crSameFile);
    // With the roles swapped the answer must be the same, whichever name was opened first.
    EXPECT_EQ(RestoreMenuData(hard, source), TConvertResult::crSameFile);
    EXPECT_TRUE(ReadFile(source) == s.Image);
}

// The copy's temporary name is claimed by creating it: a file or a dangling link already there under
// that name (another program's, or a link planted to redirect the write) is passed over untouched.
TEST_F(Convert, TheTemporaryNameIsClaimedNotGuessed)
{
    TStandalone s = MakeStandalone(600000, 100000, 0, true, 7);
    const WideString source = Path("menu.exe"), target = Path("menu.qnt"), victim = Path("victim.txt");
    WriteFile(source, s.Image);
    WriteFile(target + u".~1.tmp", "someone else's file");
    // victim.txt is never created, so the link dangles. Creating a file through it would bring
    // victim.txt into being, which the check below looks for.
    ASSERT_EQ(::symlink(WideToUtf8(victim).c_str(), WideToUtf8(target + u".~2.tmp").c_str()), 0);
    EXPECT_EQ(RestoreMenuData(source, target), TConvertResult::crConverted);
    EXPECT_TRUE(ReadFile(target) == s.Data);
    EXPECT_EQ(ReadFile(target + u".~1.tmp"), "someone else's file");
    EXPECT_FALSE(Exists(victim)) << "written through the planted link";
    // With the first two names taken, the third is the next in line, and it must be gone once the
    // copy has become the target.
    EXPECT_FALSE(Exists(target + u".~3.tmp"));
}

// A file size limit makes the write fail part-way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error instead, so this has to come before the limit is set.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit lim = FOld;
        // Only the soft limit is lowered; with the hard one left alone, an ordinary process may
        // raise it again afterwards.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        // The limit goes first, then the handler: the other way round, a write in between could
        // end the process.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int);
};

TEST_F(Convert, CopyFailingHalfWayLeavesNoTargetAndTheOldOneAsItWas)
{
    TStandalone s = MakeStandalone(600000, 3 * ConvertBlockSize, 0, true, 6);
    WideString source = Path("big.exe"), fresh = Path("fresh.qnt"), old = Path("old.qnt");
    // Both files are written before any limit applies, since it holds for the whole process and
    // the source is far larger than it allows.
    WriteFile(source, s.Image);
    WriteFile(old, "an older menu data file");
    // One target that doesn't exist yet and one that does: the first must stay absent and the
    // second keep its contents.
    for (const auto& target : {fresh, old}) {
        SCOPED_TRACE(WideToUtf8(target));
        {
            // The data is three blocks long and the limit falls 1000 bytes into the second, so the
            // copy has begun when it fails. The inner scope lifts the limit before the checks.
            FileSizeLimit limit(ConvertBlockSize + 1000);
            EXPECT_EQ(RestoreMenuData(source, target), TConvertResult::crCopyFailed);
        }
        EXPECT_FALSE(Exists(target + u".~1.tmp")); // nothing left beside it
    }
    EXPECT_FALSE(Exists(fresh));
    EXPECT_EQ(ReadFile(old), "an older menu data file");
    // Nothing stuck: the same job goes through without the limit.
    EXPECT_EQ(RestoreMenuData(source, fresh), TConvertResult::crConverted);
    EXPECT_TRUE(ReadFile(fresh) == s.Data);
}
#endif

} // namespace
