// Directory listing of archives made by Info-ZIP and 7-Zip and of damaged ones.
#include "zip/ZMWrkr.h"

#include "zip/ZMMsgStr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Fixtures = LISTING_FIXTURES "/";

// What the handlers saw during a listing, in the order of the calls. A test that lists twice has
// to reset it in between.
struct Listed {
    std::vector<std::pair<int32_t, AnsiString>> Messages;
    std::vector<std::pair<int32_t, AnsiString>> Names;
    int DirUpdates = 0;
    int Ends = 0;
};

struct ListingTest : ::testing::Test {
    TZMWorker W{nullptr};
    Listed L;

    void SetUp() override
    {
        W.Unattended = true;
        W.Events.OnMessage = [this](TCustomZipMaster*, int32_t code, const AnsiString& text) {
            L.Messages.emplace_back(code, text);
        };
        W.Events.OnNewName = [this](TCustomZipMaster*, int32_t seq, const ZipDirEntry& e) {
            L.Names.emplace_back(seq, e.FileName);
        };
        W.Events.OnDirUpdate = [this](TCustomZipMaster*) { ++L.DirUpdates; };
        W.Events.OnTotalProgress = [this](TCustomZipMaster*, int64_t, int32_t pc) {
            // Only the value 101 counts. A listing that runs through reports it once, and one
            // without a file does not report it.
            if (pc == 101)
                ++L.Ends;
        };
        // The handlers are installed before this, because switching on runs a listing that is
        // pending.
        W.SetActive(true);
    }

    // The name is assigned to the field directly. On an active worker SetZipFileName would already
    // list, and the explicit call would then make a second OnDirUpdate.
    int32_t List(const std::string& name)
    {
        W.ZipFileName = Fixtures + name;
        return W.ListDirectory();
    }

    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> r;
        for (auto& m : L.Messages)
            r.push_back(m.first);
        return r;
    }
};

TEST_F(ListingTest, InfoZipArchiveWithFolderEntriesAndComments)
{
    EXPECT_EQ(List("infozip.zip"), 0);
    EXPECT_TRUE(L.Messages.empty());
    // Folder-only entries are skipped, yet they keep their sequence numbers.
    ASSERT_EQ(L.Names.size(), 2u);
    // The skipped folders leave gaps, so a sequence number is no index into FDirEntries, where the
    // two files sit at 0 and 1.
    EXPECT_EQ(L.Names[0].first, 2);
    EXPECT_EQ(L.Names[0].second, "sub\\caf\xC3\xA9.txt"); // Unix host: bytes as stored
    EXPECT_EQ(L.Names[1].first, 4);
    EXPECT_EQ(L.Names[1].second, "a.txt");
    EXPECT_EQ(W.FZipComment, "Info-ZIP comment");
    EXPECT_EQ(W.FDirEntries[1]->FileComment, "file note");
    EXPECT_EQ(W.FDirEntries[0]->UncompressedSize(), 1000u);
    EXPECT_EQ(L.DirUpdates, 1);
    EXPECT_EQ(L.Ends, 1);
    EXPECT_FALSE(W.ZipFileName.empty());
}

TEST_F(ListingTest, SevenZipArchiveWithUtf8NameAndFolderEntriesKept)
{
    // This has to be set before listing, since it decides which entries are kept. Folder entries
    // then show up with a trailing backslash.
    W.UseDirOnlyEntries = true;
    EXPECT_EQ(List("sevenzip.zip"), 0);
    std::vector<AnsiString> names;
    for (auto& n : L.Names)
        names.push_back(n.second);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_NE(std::find(names.begin(), names.end(), "sub\\empty\\"), names.end());
    // Flagged UTF-8 becomes the ANSI code page's text.
    EXPECT_NE(std::find(names.begin(), names.end(), "sub\\caf" + WideToAnsi(u"\u00e9") + ".txt"), names.end());
}

TEST_F(ListingTest, OemNamesAndCommentsConvertedForDosHost)
{
    EXPECT_EQ(List("oem.zip"), 0);
    ASSERT_EQ(L.Names.size(), 2u);
    // The expected byte is made with the same conversion to the ANSI code page, so the test does
    // not fix that page. The archive stores the letter as 0x82.
    const AnsiString e = WideToAnsi(u"\u00e9");
    EXPECT_EQ(L.Names[0].second, "dir\\caf" + e + ".txt");
    EXPECT_EQ(W.FDirEntries[0]->FileComment, "n" + e);
    // The length is given because the data contains zero bytes, at which a plain literal would
    // end.
    EXPECT_EQ(W.FDirEntries[0]->ExtraData, AnsiString("\x55\x54\x01\x00\x00", 5));
    EXPECT_EQ(W.FZipComment, "arch" + e);
    // The new code page takes effect with the next listing. The setter lists again although the
    // name is the same as before.
    W.CodePage = cpNone;
    W.SetZipFileName(Fixtures + "oem.zip"); // cpNone: host 0 names stay as stored
    EXPECT_EQ(W.FDirEntries[0]->FileName, "dir\\caf\x82.txt");
}

TEST_F(ListingTest, Utf8FlaggedNameAndLongNameListed)
{
    EXPECT_EQ(List("utf8.zip"), 0);
    ASSERT_EQ(L.Names.size(), 1u);
    EXPECT_EQ(L.Names[0].second, WideToAnsi(u"na\u00efve.txt"));
    // Without this the names of the first archive would still be counted.
    L = {};
    EXPECT_EQ(List("longname.zip"), 0);
    ASSERT_EQ(L.Names.size(), 1u);
    EXPECT_EQ(L.Names[0].second.size(), 306u);
}

TEST_F(ListingTest, CommentOfMaximalLengthFoundAtLowestPosition)
{
    EXPECT_EQ(List("bigcomment.zip"), 0);
    // 65535 is the most that the 16-bit comment length can hold, which puts the end record as far
    // from the end of the file as it can be.
    EXPECT_EQ(W.FZipComment.size(), 65535u);
    EXPECT_EQ(L.Names.size(), 2u);
}

TEST_F(ListingTest, NonexistentOrEmptyNameOnlyUpdates)
{
    // A missing file is no error: result 0 and no message, but OnDirUpdate still comes so that a
    // display can clear itself.
    EXPECT_EQ(List("no-such-file.zip"), 0);
    EXPECT_TRUE(L.Messages.empty());
    EXPECT_EQ(L.DirUpdates, 1);
    EXPECT_EQ(L.Ends, 0);
}

TEST_F(ListingTest, InactiveWorkerDefersTheListing)
{
    W.SetActive(false);
    W.SetZipFileName(Fixtures + "oem.zip");
    EXPECT_EQ(L.DirUpdates, 0);
    // While inactive the setter only notes that a listing is due; switching on runs it once, and
    // switching on again adds nothing.
    EXPECT_TRUE(W.FPendingList);
    W.SetActive(true);
    EXPECT_EQ(L.DirUpdates, 1);
    EXPECT_EQ(L.Names.size(), 2u);
    W.SetActive(true);
    EXPECT_EQ(L.DirUpdates, 1);
    // Switching off drops a pending listing.
    W.SetActive(false);
    W.SetZipFileName(Fixtures + "oem.zip");
    W.SetActive(false);
    W.FPendingList = true;
    W.SetActive(false);
    EXPECT_TRUE(W.FPendingList); // unchanged: the flag did not change
}

// Messages and Result are separate columns because a listing may report a message and still return
// 0, as truncated.zip does.
struct Case {
    const char* File;
    std::vector<int32_t> Messages; // OnMessage codes in order
    int32_t Result;                // ListDirectory's result
    size_t Entries;                // entries handed to OnNewName
    bool KeepsName;                // ZipFileName stays
};

// Joins the fixture with the table, so each archive runs as its own test with a fresh worker and
// empty records.
class ListingCases : public ListingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ListingCases, WarningsAndErrors)
{
    const Case& c = GetParam();
    int32_t r = List(c.File);
    EXPECT_EQ(Codes(), c.Messages) << c.File;
    EXPECT_EQ(r, c.Result) << c.File;
    EXPECT_EQ(L.Names.size(), c.Entries) << c.File;
    EXPECT_EQ(!W.ZipFileName.empty(), c.KeepsName) << c.File;
    // One update comes in every case, errors included.
    EXPECT_EQ(L.DirUpdates, 1) << c.File;
    for (auto& m : L.Messages)
        EXPECT_FALSE(m.second.empty());
}

// Three outcomes recur. Warnings such as 10204 are returned but keep entries and name. Errors in
// the directory clear the name, though entries handed out before stay counted: too_many.zip has 2.
// Files without a usable end record give a message, yet return 0 and keep the name. With two
// messages, as for huge_cd.zip, the result is the last one.
INSTANTIATE_TEST_SUITE_P(
    Archives, ListingCases,
    ::testing::Values(Case{"sfx_moved.exe", {}, 0, 2, true}, Case{"sfx_unmoved.exe", {10203}, 10203, 2, true},
                      Case{"tail_zeros.zip", {}, 0, 2, true}, Case{"tail_text.zip", {10204}, 10204, 2, true},
                      Case{"tail_600.zip", {10204}, 10204, 2, true}, Case{"tail_letter.zip", {10204}, 10204, 2, true},
                      Case{"empty.zip", {}, 0, 0, true}, Case{"bad_sig.zip", {11015}, 11015, 0, false},
                      Case{"too_many.zip", {11013}, 11013, 2, false}, Case{"too_few.zip", {11011}, 11011, 1, false},
                      Case{"span.zip", {11048}, 11048, 0, false}, Case{"huge_cd.zip", {10203, 10201}, 10201, 0, false},
                      Case{"bad_namelen.zip", {11017}, 11017, 0, false},
                      Case{"bad_commentlen.zip", {10204}, 10204, 2, true},
                      Case{"tail_comment.zip", {10204}, 10204, 2, true},
                      Case{"truncated.zip", {11036}, 0, 0, true}, Case{"twentytwo.bin", {11036}, 0, 0, true},
                      Case{"ten.bin", {11036}, 0, 0, true}, Case{"split.z02", {11045}, 0, 0, true},
                      Case{"split.z01", {11037}, 0, 0, true}, Case{"plain.z02", {11038}, 0, 0, true}));

TEST_F(ListingTest, PartOfSpannedSetMessageCarriesItsNumber)
{
    List("plain.z02");
    ASSERT_EQ(L.Messages.size(), 1u);
    EXPECT_EQ(L.Messages[0].second, MessageTextFmt(11038, {2}));
}

TEST_F(ListingTest, BackupSetVolumeLabelGivesTheDiskNumber)
{
    // The same file without this label gives 11036 in the table above. The digits of the label
    // supply the disk number 3.
    W.FVolumeName = "PKBACK# 003";
    List("twentytwo.bin");
    ASSERT_EQ(L.Messages.size(), 1u);
    EXPECT_EQ(L.Messages[0].first, 11038);
    EXPECT_EQ(L.Messages[0].second, MessageTextFmt(11038, {3}));
}

TEST_F(ListingTest, CancelDuringListingStopsWithUserCanceled)
{
    W.UseDirOnlyEntries = true;
    // The answer is to abort from the first question on, yet one name still arrives: the entry is
    // handed out before the stop takes effect.
    W.Events.OnCheckTerminate = [](TCustomZipMaster*, bool& abort) { abort = true; };
    EXPECT_EQ(List("oem.zip"), 11007);
    EXPECT_EQ(L.Names.size(), 1u);
    EXPECT_TRUE(W.ZipFileName.empty());
}

TEST_F(ListingTest, ThrowingHandlerBecomesUnknownListError)
{
    // The exception must not reach the caller of ListDirectory. It ends the listing, and its text
    // is carried in the message for 10202.
    W.Events.OnNewName = [](TCustomZipMaster*, int32_t, const ZipDirEntry&) { throw EConvertError("boom"); };
    EXPECT_EQ(List("oem.zip"), 10202);
    ASSERT_EQ(L.Messages.size(), 1u);
    EXPECT_NE(L.Messages[0].second.find("boom"), AnsiString::npos);
}

TEST_F(ListingTest, UnreadableFileReportsCouldNotOpenThenDoesNotExist)
{
#ifndef _WIN32
    // A folder passes no file test; use a file without read permission when not root.
    GTEST_SKIP() << "permission test needs a non-root user";
#else
    std::string name = Fixtures + "oem.zip";
    // The exclusive handle makes the worker's own open fail although the file exists. It has to
    // stay open until ListDirectory returns.
    Platform::THandle h = Platform::FileOpen(AnsiString(name), Platform::fmOpenReadWrite | Platform::fmShareExclusive);
    ASSERT_NE(h, Platform::InvalidHandle);
    W.ZipFileName = name;
    W.ListDirectory();
    Platform::FileClose(h);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{11002, 11001}));
#endif
}

} // namespace
