// The command record as the worker fills it, the store-suffix list, file-spec parsing, dates.
#include "zip/ZMCmdRec.h"
#include "zip/ZMWrkr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Records come from NewCommandRecord, so they have to go back through FreeCommandRecord, not
// delete. As a deleter this also runs when a failed ASSERT leaves the test early.
struct RecordDeleter {
    void operator()(TZipCommandRecord* r) const { FreeCommandRecord(r); }
};
using RecordPtr = std::unique_ptr<TZipCommandRecord, RecordDeleter>;

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { w_ = std::make_unique<TZMWorker>(nullptr); }

    // Reads the worker's options at the moment of the call, so a test sets them first. File specs
    // need a separate FillFileSpecs afterwards.
    RecordPtr Fill(const AnsiString& archive = "C:\\out\\a.exe")
    {
        RecordPtr r(NewCommandRecord());
        FillCommandRecord(*w_, archive, *r);
        return r;
    }
    static int32_t At(const TZipCommandRecord& r, size_t offset)
    {
        int32_t v;
        std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, 4);
        return v;
    }

    std::unique_ptr<TZMWorker> w_;
};

TEST_F(ProtocolTest, DorvaneOptionsGiveTheseFlags)
{
    w_->AddOptions = AddOpt(AddDirNames) | AddOpt(AddRecurseDirs) | AddOpt(AddHiddenFiles);
    w_->AddCompLevel = 7;
    w_->AddStoreSuffixes = 0;
    w_->FSpecArgs = {"*.*"};
    auto r = Fill();
    // A flag that is on holds -1, not 1, so the exact value matters. ArchiveOnly in the next test
    // differs and holds 1.
    EXPECT_EQ(r->AddHidden, -1);
    EXPECT_EQ(r->NoDirEntries, -1);
    EXPECT_EQ(r->JunkDirNames, 0);
    EXPECT_EQ(r->Recurse, -1);
    EXPECT_EQ(r->Grow, -1);
    for (int32_t v : {r->Trace, r->Encrypt, r->Volume, r->DateFilter, r->Verbose, r->ForceDOS, r->Move, r->Update,
                      r->Freshen, r->LatestTime})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(r->Version, 179);
    EXPECT_EQ(r->Version2, 179);
    EXPECT_EQ(r->Quiet, -1);
    EXPECT_EQ(r->Level, 7);
    // The record holds the worker's bare address, so the worker must outlive any use made of it.
    EXPECT_EQ(r->Caller, w_.get());
    EXPECT_EQ(r->Callback, &ZipCallback);
    EXPECT_STREQ(r->ArchiveName, "C:\\out\\a.exe");
    EXPECT_EQ(r->StoreSuffixes, nullptr);
    EXPECT_EQ(r->Password, nullptr);
    EXPECT_EQ(r->ExcludeCount, 0);
    EXPECT_EQ(r->Excludes, nullptr);
    EXPECT_EQ(r->Check, 0); // set by the add with the file specs
    FillFileSpecs(*r, w_->FSpecArgs);
    ASSERT_EQ(r->SpecCount, 1);
    EXPECT_STREQ(r->Specs[0].FileSpec, "*.*");
    // Taken over from the record's Recurse of -1, but written as 0xFFFF.
    EXPECT_EQ(r->Specs[0].Recurse, 0xFFFF);
    EXPECT_EQ(r->Specs[0].Encrypt, 0);
    EXPECT_EQ(r->HowToDelete, -1); // htdAllowUndo is the default
}

TEST_F(ProtocolTest, FlagsThatDependOnEachOther)
{
    w_->AddOptions = AddOpt(AddFreshen) | AddOpt(AddUpdate) | AddOpt(AddArchiveOnly) | AddOpt(AddSafe);
    w_->Trace = true;
    w_->Verbose = false;
    w_->AddFrom = 0; // 30 December 1899
    w_->HowToDelete = htdFinal;
    w_->CodePage = cpOEM;
    w_->Password = std::string(100, 'p');
    w_->FSpecArgsExcl = {"*.tmp", "x\\y.bak"};
    auto r = Fill();
    // Both options were asked for; Update wins and Freshen is cleared.
    EXPECT_EQ(r->Update, -1);
    EXPECT_EQ(r->Freshen, 0);
    EXPECT_EQ(r->ArchiveOnly, 1);
    EXPECT_EQ(r->ResetArchive, 0);
    EXPECT_EQ(r->Grow, 0);
    EXPECT_EQ(r->Trace, -1);
    // Verbose was set to false; Trace switches it on.
    EXPECT_EQ(r->Verbose, -1);
    EXPECT_EQ(r->FromDate, 0u);
    EXPECT_EQ(r->HowToDelete, 0);
    EXPECT_EQ(r->CodePage, 2);
    EXPECT_EQ(std::strlen(r->Password), 81u);
    ASSERT_EQ(r->ExcludeCount, 2);
    EXPECT_STREQ(r->Excludes[1], "x\\y.bak");
}

TEST_F(ProtocolTest, StoreSuffixList)
{
    w_->AddStoreSuffixes = AllStoreSuffixes & ~AddStoreExt(assEXE) & ~AddStoreExt(assEXT);
    auto r = Fill();
    ASSERT_NE(r->StoreSuffixes, nullptr);
    EXPECT_STREQ(r->StoreSuffixes,
                 ".gif:.png:.z:.zip:.zoo:.arc:.lzh:.arj:.taz:.tgz:.lha:.rar:.ace:.cab:.gz:.gzip:.jar:.jpg:.jpeg:.7zp:"
                 ".mp3:.wmv:.wma:.dvr-ms:.avi");
    // Extra suffixes: separators become ":", every item gets its dot, lower case.
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {{"EXE, .Dll", ".exe:. .dll:"}, {"a,,b", ".a:.:.b:"}, {"iso;.BIN:x", ".iso:.bin:.x:"}};
    // In "EXE, .Dll" only the comma separates. The blank stays, so the second item does not begin
    // with a dot and gets one: ". .dll:". The empty item in "a,,b" becomes a lone dot.
    for (auto& c : cases) {
        SetExtAddStoreSuffixes(*w_, c.text);
        EXPECT_EQ(w_->FExtStoreSuffixes, c.stored) << c.text;
        EXPECT_TRUE(w_->AddStoreSuffixes & AddStoreExt(assEXT));
    }
    // The stored text ends in a colon; the record's list puts it after the built-in suffixes and
    // drops that last colon.
    w_->AddStoreSuffixes = AddStoreExt(assGIF) | AddStoreExt(assEXT);
    SetExtAddStoreSuffixes(*w_, "iso");
    EXPECT_STREQ(Fill()->StoreSuffixes, ".gif:.iso");
    SetExtAddStoreSuffixes(*w_, "");
    EXPECT_FALSE(w_->AddStoreSuffixes & AddStoreExt(assEXT));
    EXPECT_TRUE(w_->FExtStoreSuffixes.empty());
    w_->AddStoreSuffixes = 0;
    EXPECT_EQ(Fill()->StoreSuffixes, nullptr);
}

TEST_F(ProtocolTest, FileSpecParsing)
{
    // The three record columns are the defaults, the last four the outcome. Outer blanks go first.
    // A leading ">" forces recursion and "|" forbids it, whatever the record says. The first "<"
    // ends the name: with nothing behind it encryption is off even if the record has a password,
    // otherwise the rest, later "<" included, is the spec's own password. Nothing left of the name
    // gives a null spec with zero flags.
    struct Case {
        const char* spec;
        int32_t recordRecurse, recordEncrypt;
        const char* recordPassword;
        const char* text;
        int32_t recurse, encrypt;
        const char* password;
    } cases[] = {
        {"  *.txt \t", -1, 0, "", "*.txt", 0xFFFF, 0, nullptr},
        {">sub\\*.*", 0, 0, "", "sub\\*.*", 0xFFFF, 0, nullptr},
        {"|*.*", -1, 0, "", "*.*", 0, 0, nullptr},
        {"*.doc<", -1, -1, "pw", "*.doc", 0xFFFF, 0, nullptr},
        {"*.doc< ", 0, -1, "pw", "*.doc", 0, 0, nullptr},
        {"*.doc<secret <x", 0, 0, "", "*.doc", 0, 0xFFFF, "secret <x"},
        {"*.doc", 0, -1, "pw", "*.doc", 0, -1, "pw"},
        {"<", 0, 0, "", nullptr, 0, 0, nullptr},
        {"   ", 0, 0, "", nullptr, 0, 0, nullptr},
    };
    for (auto& c : cases) {
        RecordPtr r(NewCommandRecord());
        r->Recurse = c.recordRecurse;
        r->Encrypt = c.recordEncrypt;
        if (*c.recordPassword)
            r->Password = NewText(c.recordPassword);
        FillFileSpecs(*r, {c.spec});
        const TFileSpecRecord& s = r->Specs[0];
        if (c.text) {
            EXPECT_STREQ(s.FileSpec, c.text) << c.spec;
        } else {
            EXPECT_EQ(s.FileSpec, nullptr) << c.spec;
        }
        EXPECT_EQ(s.Recurse, c.recurse) << c.spec;
        EXPECT_EQ(s.Encrypt, c.encrypt) << c.spec;
        if (c.password) {
            EXPECT_STREQ(s.Password, c.password) << c.spec;
        } else {
            EXPECT_EQ(s.Password, nullptr) << c.spec;
        }
        EXPECT_EQ(s.Extra36, nullptr);
    }
}

TEST_F(ProtocolTest, DosDates)
{
    EXPECT_EQ(DateTimeToDosDateTime(0), 0u);
    // 1 January 1980 00:00 is day 29221.
    EXPECT_EQ(DateTimeToDosDateTime(29221), (0u << 9 | 1 << 5 | 1) << 16);
    // 17 December 2026 12:34:56.
    double t = 46373 + (12 * 3600 + 34 * 60 + 56) / 86400.0;
    // The date fills the high word and the time the low one: 2026 is stored as 46 years after
    // 1980, and 56 seconds as 28 because the field counts in steps of two.
    EXPECT_EQ(DateTimeToDosDateTime(t), uint32_t((46 << 9 | 12 << 5 | 17) << 16 | (12 << 11 | 34 << 5 | 28)));
    EXPECT_EQ(DateTimeToDosDateTime(29220.5), 0u); // 1979
    // Seven bits of year end at 2107. Dates beyond either end of the range give 0 instead of
    // wrapping.
    EXPECT_EQ(DateTimeToDosDateTime(76338), 0u);   // 2109
}

} // namespace
