// The engine core with a recording callback: action order, totals, levels, suffixes, hidden files, folder
// entries, appending behind a prefix, self-exclusion, cancel and abort, and outside checks of every archive.
#include "engine/ZipEngine.h"
#include "rtl/TempName.h"
#include "tools/testfiles/Content.h"
#include "zipformat/CentralWalk.h"
#include "zipformat/tests/StubBytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zipformat;

namespace {

// What one callback carried, with the text copied so it can be examined after the run. Size means
// the total, the item's size or the bytes just done, depending on the action.
struct Call {
    int Action;
    int32_t Arg1;
    std::string Text;
    int64_t Size;
};

// Hook lets a test act in the middle of a run: what it returns is handed to the engine as the
// callback's result.
struct Recorder {
    std::vector<Call> Calls;
    std::function<int32_t(Recorder&, TZipCallbackRecord*)> Hook;
    uint32_t AbortHandle = 0;
};

int32_t Record(void* caller, TZipCallbackRecord* r)
{
    auto& rec = *static_cast<Recorder*>(caller);
    int action = r->ActionCode & DZ_ACTION_MASK;
    // Logged before the hook runs, so the call that stops a run is still the last in the list, and
    // a hook that overwrites ActionCode with its reply doesn't change the logged action.
    rec.Calls.push_back({action, r->Arg1, r->MsgP ? r->MsgP : "", r->In.Size});
    if (action == caAbortHandle)
        rec.AbortHandle = uint32_t(r->Arg1);
    return rec.Hook ? rec.Hook(rec, r) : 0;
}

// A file that is missing or can't be opened reads as an empty string.
std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates the folders on the way. An existing file is emptied and refilled, so it remains the same
// file on disk.
void WriteFile(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

using testfiles::Noise;
using testfiles::Text;

uint32_t Crc(const std::string& s)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// Error output is merged into the result, and a nonzero exit puts "FAILED(" in front. That mark is
// what CheckArchive looks for.
std::string Run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    return rc == 0 ? out : "FAILED(" + std::to_string(rc) + "): " + out;
}

struct Entry {
    uint64_t Size;
    uint32_t Crc;
    int Method;
    int Flags;
};

// Every archive passes Info-ZIP, 7-Zip and Python; returns Python's listing.
std::map<std::string, Entry> CheckArchive(const fs::path& zip, bool allTools = true)
{
    std::string q = "'" + zip.string() + "'";
    // The three readers run side by side.
    auto py = std::async(std::launch::async, Run, "python3 '" QU_SOURCE_DIR "/engine/tests/zipcheck.py' " + q);
    // Without allTools only the Python reader runs, which the listing needs in either case.
    if (allTools) {
        auto u = std::async(std::launch::async, Run, "unzip -tq " + q);
        auto z = std::async(std::launch::async, Run, "7z t -bd " + q);
        std::string us = u.get(), s = z.get();
        EXPECT_EQ(us.find("FAILED"), std::string::npos) << us;
        EXPECT_EQ(s.find("FAILED"), std::string::npos) << s;
        EXPECT_NE(s.find("Everything is Ok"), std::string::npos) << s;
    }
    std::string listing = py.get();
    EXPECT_EQ(listing.find("FAILED"), std::string::npos) << listing;
    std::map<std::string, Entry> out;
    std::istringstream in(listing);
    std::string line;
    // One line per entry with tabs between name, size, CRC in hex, method and flags. The map is
    // keyed by name, so its size counts distinct names, not entries.
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string name, size, crc, method, flags;
        std::getline(l, name, '\t');
        std::getline(l, size, '\t');
        std::getline(l, crc, '\t');
        std::getline(l, method, '\t');
        std::getline(l, flags, '\t');
        out[name] =
            Entry{std::stoull(size), uint32_t(std::stoul(crc, nullptr, 16)), std::stoi(method), std::stoi(flags)};
    }
    return out;
}

// Names in the central directory, read directly (for cases that only select files).
std::vector<std::string> CentralNames(const fs::path& zip)
{
    std::string b = ReadAll(zip);
    std::vector<std::string> names;
    // The end record is at the back of the file, so the last signature is the one wanted. A stub
    // in front may hold the same bytes by chance.
    size_t e = b.rfind("PK\x05\x06");
    if (e == std::string::npos || b.size() - e < EndRecord::FixedSize)
        return names;
    const auto* d = reinterpret_cast<const uint8_t*>(b.data());
    // The directory offset is used as counted from the start of the file, prefix included. One
    // that points behind the end record gives an empty list instead of a read outside the buffer.
    size_t p = Get32(d + e + EndRecord::DirOffset);
    if (p > e)
        return names;
    CentralWalk walk(d + p, e - p);
    CentralEntryBytes c;
    // Stops at the recorded count or at the first thing that isn't an entry, so a damaged
    // directory shows up as missing names.
    for (size_t n = Get16(d + e + EndRecord::Entries); n > 0 && walk.Next(c) == WalkStep::Entry; --n)
        names.emplace_back(reinterpret_cast<const char*>(c.Name()), c.NameLength);
    // Byte order makes the result independent of the order in the archive. Capitals come first, so
    // expected lists put "B.TXT" before "a.txt".
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a folder of its own and a valid command record. A test changes the record or the
// files, calls Exec, then looks at the logged calls and the archive.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("dzengine-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run may have left if it ended before TearDown.
        fs::remove_all(root_);
        // The archive lies beside the packed folder, not in it, so the walk doesn't meet it unless
        // a test points the record there.
        in_ = root_ / "in";
        fs::create_directories(in_);
        archive_ = (root_ / "out.zip").string();
        rec_.Version = rec_.Version2 = DZ_RECORD_VERSION;
        rec_.Check = DZ_COMMAND_CHECK;
        rec_.Callback = Record;
        rec_.Caller = &calls_;
        rec_.Quiet = DZ_TRUE;
        rec_.Level = 6;
        rec_.NoDirEntries = DZ_TRUE;
        rec_.Recurse = DZ_TRUE;
        rec_.RootDir = rootText_;
        std::snprintf(rootText_, sizeof rootText_, "%s", in_.string().c_str());
        std::snprintf(nameText_, sizeof nameText_, "%s", archive_.c_str());
        rec_.ArchiveName = nameText_;
        Specs({"*.*"});
    }
    void TearDown() override { fs::remove_all(root_); }

    void Specs(std::vector<std::string> specs, bool recurse = true)
    {
        // The texts are moved to their final place before any pointer is taken: short strings keep
        // their characters inside the object, so a later move would leave FileSpec dangling.
        specText_ = std::move(specs);
        specs_.assign(specText_.size(), TFileSpecRecord{});
        for (size_t i = 0; i < specText_.size(); ++i) {
            specs_[i].FileSpec = specText_[i].data();
            specs_[i].Recurse = recurse ? DZ_SPEC_TRUE : 0;
        }
        rec_.SpecCount = int32_t(specs_.size());
        rec_.Specs = specs_.data();
    }

    int32_t Exec(int threads = 2, size_t chunk = 64 * 1024)
    {
        // Only the log is cleared. Hook and the record's fields carry over to the next run, so a
        // test that runs twice resets what it no longer wants.
        calls_.Calls.clear();
        dzeng::Tuning t;
        t.Threads = threads;
        // The small piece size makes modest files take the path of large ones: the 400 KiB big.bin
        // goes in seven pieces of at most 64 KiB.
        t.ChunkSize = chunk;
        return dzeng::ZipExec(&rec_, t);
    }

    void Fixture()
    {
        // Covers the cases that differ: a small file, one in several pieces, an empty one, nested
        // folders, a suffix in capitals, a hidden file, a file in a hidden folder and an empty
        // folder.
        WriteFile(in_ / "readme.txt", Text(5000, 1));
        WriteFile(in_ / "big.bin", Text(300 * 1024, 2) + Noise(100 * 1024, 3)); // several pieces
        WriteFile(in_ / "zero.dat", "");
        WriteFile(in_ / "sub" / "deep" / "note.txt", Text(70000, 4));
        WriteFile(in_ / "sub" / "photo.JPG", Text(20000, 5));
        WriteFile(in_ / ".hidden.txt", "secret");
        WriteFile(in_ / ".hdir" / "inside.txt", "inside");
        fs::create_directories(in_ / "empty");
    }
    // Five files and the empty folder, which keeps an entry of its own even without folder entries.
    static constexpr int32_t kFixtureEntries = 6;

    std::vector<int> Actions() const
    {
        std::vector<int> a;
        for (auto& c : calls_.Calls)
            a.push_back(c.Action);
        return a;
    }

    fs::path root_, in_;
    std::string archive_;
    // The record points into these buffers, so a test aims it at another archive by rewriting the
    // text.
    char rootText_[1024]{}, nameText_[1024]{};
    // Owns the characters that specs_ points to; both must stay unchanged while a run uses them.
    std::vector<std::string> specText_;
    std::vector<TFileSpecRecord> specs_;
    TZipCommandRecord rec_{};
    Recorder calls_;
};

TEST_F(EngineTest, ActionsComeInOrderAndProgressAddsUpToTotals)
{
    Fixture();
    ASSERT_EQ(Exec(3), kFixtureEntries);
    auto& c = calls_.Calls;
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front().Action, caAbortHandle);
    EXPECT_NE(calls_.AbortHandle, 0u);
    ASSERT_GT(c.size(), 1u);
    EXPECT_EQ(c[1].Action, caTick); // the walk begins with one
    EXPECT_EQ(c.back().Action, caEndOfBatch);
    // Call 0 was the abort handle, so the questions are counted from call 1. The loop leaves i at
    // the first call that is neither a question nor a tick, which must be the item count.
    size_t i = 1, questions = 0;
    for (; i < c.size() && (c[i].Action == caSetAddName || c[i].Action == caTick); ++i)
        questions += c[i].Action == caSetAddName;  // the walk's ticks come before them
    EXPECT_EQ(questions, size_t(kFixtureEntries)); // one question per item
    ASSERT_EQ(c[i].Action, caItemCount);
    EXPECT_EQ(c[i].Arg1, kFixtureEntries);
    ASSERT_EQ(c[i + 1].Action, caTotalSize);
    // An item of -1 means none has begun, so progress reported ahead of the first caNewItem fails
    // below.
    int64_t total = c[i + 1].Size, sum = 0, item = -1, itemSum = 0;
    int items = 0;
    std::map<std::string, int64_t> perItem;
    std::string current;
    // Starts behind the count and the total and stops short of the last call, already known to be
    // caEndOfBatch.
    for (size_t k = i + 2; k + 1 < c.size(); ++k) {
        if (c[k].Action == caNewItem) {
            // An item's sum can be judged only when the next one begins. The last item has no
            // successor, hence the same check after the loop.
            if (item >= 0) {
                EXPECT_EQ(itemSum, item) << current;
            }
            item = c[k].Size;
            itemSum = 0;
            current = c[k].Text;
            ++items;
        } else if (c[k].Action == caProgress) {
            ASSERT_GE(item, 0);
            EXPECT_GT(c[k].Size, 0);
            // Progress comes at most one piece at a time, and Exec's default piece is 64 KiB.
            EXPECT_LE(c[k].Size, 64 * 1024);
            itemSum += c[k].Size;
            sum += c[k].Size;
        } else {
            EXPECT_EQ(c[k].Action, caTick) << k;
        }
    }
    EXPECT_EQ(itemSum, item);
    EXPECT_EQ(items, kFixtureEntries);
    EXPECT_EQ(sum, total);
    // 5000 + 409600 + 70000 + 20000 = 504600 bytes. The empty file and the empty folder are items
    // too but add nothing.
    EXPECT_EQ(total, int64_t(5000 + 400 * 1024 + 70000 + 20000));
    auto z = CheckArchive(archive_);
    ASSERT_EQ(z.size(), size_t(kFixtureEntries));
    EXPECT_EQ(z.count("empty/"), 1u);
    EXPECT_EQ(z.count("sub/"), 0u); // a folder with something under it gets no entry of its own
    EXPECT_EQ(z["readme.txt"].Crc, Crc(ReadAll(in_ / "readme.txt")));
    EXPECT_EQ(z["big.bin"].Crc, Crc(ReadAll(in_ / "big.bin")));
    EXPECT_EQ(z["big.bin"].Size, 400u * 1024);
    EXPECT_EQ(z["sub/deep/note.txt"].Crc, Crc(ReadAll(in_ / "sub/deep/note.txt")));
    EXPECT_EQ(z["zero.dat"].Size, 0u);
    EXPECT_EQ(z.count(".hidden.txt"), 0u);
}

TEST_F(EngineTest, LevelsAndThreadCountsGiveValidArchives)
{
    Fixture();
    for (int level : {0, 1, 6, 9}) {
        rec_.Level = level;
        std::string first;
        for (int threads : {1, 4}) {
            // Each run must start without an archive, or it would add to the previous one and the
            // byte comparison would not be between two fresh archives.
            fs::remove(archive_);
            ASSERT_EQ(Exec(threads), kFixtureEntries) << level;
            auto z = CheckArchive(archive_, threads == 1); // the other is compared byte for byte
            EXPECT_EQ(z["big.bin"].Crc, Crc(ReadAll(in_ / "big.bin")));
            // Method 0 is stored and 8 is deflated, so level 0 must not compress at all.
            EXPECT_EQ(z["readme.txt"].Method, level == 0 ? 0 : 8) << level;
            // Bits 1 and 2 of the flags tell how hard deflate tried: 2 for maximum, 6 for super
            // fast, 0 for normal.
            int expectFlags = level >= 8 ? 2 : level == 1 ? 6 : 0;
            if (level > 0) {
                EXPECT_EQ(z["readme.txt"].Flags, expectFlags) << level;
            }
            std::string bytes = ReadAll(archive_);
            // The single-threaded archive is the reference. Pieces finished in another order on
            // four threads must still be written in the same order with the same bytes.
            if (threads == 1) {
                first = bytes;
            } else {
                EXPECT_EQ(bytes, first) << "thread count changed the archive at level " << level;
            }
        }
        // The input is about 493 KiB, of which 100 KiB is noise that doesn't shrink, so the text
        // has to come down to less than 150 KiB.
        if (level == 9) {
            EXPECT_LT(fs::file_size(archive_), 250u * 1024);
        }
    }
}

TEST_F(EngineTest, StoreSuffixesKeepFilesStored)
{
    Fixture();
    // Suffixes are separated by colons. The record only points at this array, so it must last
    // until the final run below.
    char list[] = ".gif:.png:.jpg";
    rec_.StoreSuffixes = list;
    ASSERT_EQ(Exec(), kFixtureEntries);
    auto z = CheckArchive(archive_);
    EXPECT_EQ(z["sub/photo.JPG"].Method, 0); // case-insensitive
    EXPECT_EQ(z["sub/deep/note.txt"].Method, 8);
    // Data that deflate can't shrink is stored even without a suffix.
    fs::remove(archive_);
    // The suffix list is still set but has no .raw, so only the data itself can be the reason for
    // storing this file.
    WriteFile(in_ / "noise.raw", Noise(3000, 9));
    ASSERT_EQ(Exec(), kFixtureEntries + 1);
    EXPECT_EQ(CheckArchive(archive_)["noise.raw"].Method, 0);
}

TEST_F(EngineTest, HiddenFilesAndFolderEntriesFollowTheFlags)
{
    Fixture();
    rec_.AddHidden = DZ_TRUE;
    rec_.NoDirEntries = 0;
    ASSERT_GT(Exec(), 0);
    auto z = CheckArchive(archive_);
    for (const char* name : {".hidden.txt", ".hdir/", ".hdir/inside.txt", "sub/", "sub/deep/", "empty/"})
        EXPECT_EQ(z.count(name), 1u) << name;
    // Seven files, the two hidden ones included, and four folders: sub/, sub/deep/, .hdir/ and
    // empty/.
    EXPECT_EQ(z.size(), 11u);

    fs::remove(archive_);
    rec_.AddHidden = 0;
    // Names are cut to their last part. NoDirEntries is still 0 here, so the missing "sub/" shows
    // that junked names rule out folder entries by themselves.
    rec_.JunkDirNames = DZ_TRUE;
    ASSERT_GT(Exec(), 0);
    z = CheckArchive(archive_);
    EXPECT_EQ(z.count("note.txt"), 1u);
    EXPECT_EQ(z.count("sub/"), 0u);
    EXPECT_EQ(z.count(".hidden.txt"), 0u);
}

TEST_F(EngineTest, EmptyFoldersKeepAnEntryWithoutFolderEntries)
{
    WriteFile(in_ / "a.txt", "a");
    fs::create_directories(in_ / "outer" / "inner"); // only the innermost is empty
    fs::create_directories(in_ / ".hidden-empty");   // hidden: follows the hidden flag
    WriteFile(in_ / "full" / "b.txt", "b");
    // a.txt, full/b.txt and outer/inner/. The folder outer contains another folder and so isn't
    // empty itself.
    ASSERT_EQ(Exec(), 3);
    EXPECT_EQ(CentralNames(archive_), (std::vector<std::string>{"a.txt", "full/b.txt", "outer/inner/"}));
    auto z = CheckArchive(archive_);
    EXPECT_EQ(z["outer/inner/"].Size, 0u);
    EXPECT_EQ(z["outer/inner/"].Method, 0);

    fs::remove(archive_);
    rec_.AddHidden = DZ_TRUE;
    ASSERT_EQ(Exec(), 4);
    EXPECT_EQ(CheckArchive(archive_).count(".hidden-empty/"), 1u);

    fs::remove(archive_);
    // AddHidden stays on, so two empty folders are now eligible, yet only the two files count.
    rec_.JunkDirNames = DZ_TRUE; // no folders at all
    ASSERT_EQ(Exec(), 2);
    EXPECT_EQ(CentralNames(archive_), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(EngineTest, WildcardsFollowWindowsRules)
{
    // The names differ in what the patterns test: capitals, stem length, no extension at all, and
    // more than one dot.
    for (const char* n : {"a.txt", "B.TXT", "abc.txt", "noext", "two.dots.txt", "x.dat"})
        WriteFile(in_ / n, n);
    WriteFile(in_ / "sub" / "c.txt", "c");
    // Under these rules "*.*" also takes names without a dot, "*." takes only those, "?" stands
    // for one character, and case is ignored. A bare folder name selects the files in it, and a
    // file matched by two specs is added once.
    struct Case {
        std::vector<std::string> specs;
        bool recurse;
        std::vector<std::string> names;
    } cases[] = {
        {{"*.*"}, false, {"B.TXT", "a.txt", "abc.txt", "noext", "two.dots.txt", "x.dat"}},
        {{"*.txt"}, false, {"B.TXT", "a.txt", "abc.txt", "two.dots.txt"}},
        {{"?.txt"}, false, {"B.TXT", "a.txt"}},
        {{"*."}, false, {"noext"}},
        {{"noext.*"}, false, {"noext"}},
        {{"*.txt"}, true, {"B.TXT", "a.txt", "abc.txt", "sub/c.txt", "two.dots.txt"}},
        {{"sub/*.*", "x.dat"}, false, {"sub/c.txt", "x.dat"}},
        {{"sub"}, false, {"sub/c.txt"}},
        {{"a.txt", "A.TXT"}, false, {"a.txt"}},
    };
    for (auto& c : cases) {
        fs::remove(archive_);
        Specs(c.specs, c.recurse);
        ASSERT_EQ(Exec(), int32_t(c.names.size())) << c.specs[0];
        EXPECT_EQ(CentralNames(archive_), c.names) << c.specs[0];
    }
}

// A stub and header followed by an empty archive, as the self-extractor writer leaves it. The very file
// a claim of ours holds (a job's self-extractor) takes its entries in place; any other, under our
// temporary's name too, is replaced by a whole new file. Either way the bytes are the same.
TEST_F(EngineTest, AppendKeepsThePrefixAndCountsOffsetsFromTheFileStart)
{
    std::string stub = "MZ" + Noise(3000, 7);
    // The length is given because the zeros would otherwise end the string. These 16 bytes are the
    // signature, disk numbers, entry counts and directory size, all zero behind the signature.
    std::string eocd("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    uint32_t off = uint32_t(stub.size());
    // Completes the 22-byte end record with the offset, low byte first, and an empty comment. The
    // stub's 3002 bytes are 0x0BBA, so the bytes are BA 0B 00 00.
    eocd += std::string{char(off), char(off >> 8), char(off >> 16), char(off >> 24), 0, 0};
    WriteFile(in_ / "one.txt", Text(10000, 1));
    std::string first;
    // Declared outside the loop so that the claim is still held for the second add at the end of
    // the test.
    TTempClaim claim;
    struct Case {
        const char* name;
        bool ours; // claimed and held by us
    };
    for (const Case c : {Case{"setup.exe", false}, Case{"~qz1", false}, Case{"~QZ2", false}, Case{"~qz1", true}}) {
        const bool ours = c.ours;
        SCOPED_TRACE(std::string(c.name) + (ours ? ", our claim" : ", a user's file"));
        archive_ = (root_ / c.name).string();
        if (ours) {
            // An earlier case left a file called ~qz1. It has to go so that the claim can take
            // exactly that name, which the assertion below confirms.
            std::filesystem::remove(archive_);
            ASSERT_TRUE(claim.Claim(Utf8ToWide((root_ / "setup.exe").string())));
            ASSERT_EQ(WideToUtf8(claim.FileName()), archive_);
        }
        std::snprintf(nameText_, sizeof nameText_, "%s", archive_.c_str());
        Specs({"one.txt"});
        // Refills the claimed file rather than replacing it, so in the last case the claim still
        // holds the file at this path.
        WriteFile(archive_, stub + eocd);
        struct stat before {}, after {};
        ASSERT_EQ(stat(archive_.c_str(), &before), 0);
        ASSERT_EQ(Exec(), 1);
        ASSERT_EQ(stat(archive_.c_str(), &after), 0);
        // The inode stays the same when the archive is written in place and changes when a new
        // file takes over the name.
        EXPECT_EQ(before.st_ino == after.st_ino, ours) << "written in place";
        std::string bytes = ReadAll(archive_);
        // The first case sets the reference bytes, and the others must match them whichever way
        // they were written.
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first);
        EXPECT_EQ(bytes.substr(0, stub.size()), stub);
        EXPECT_EQ(bytes.substr(stub.size(), 4), "PK\x03\x04");
        // The end record's directory offset is absolute, so the first entry's offset is the stub's length.
        size_t e = bytes.rfind("PK\x05\x06");
        ASSERT_NE(e, std::string::npos);
        ASSERT_LE(e + EndRecord::FixedSize, bytes.size());
        const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
        uint32_t cd = Get32(d + e + EndRecord::DirOffset);
        ASSERT_EQ(bytes.substr(cd, 4), "PK\x01\x02");
        ASSERT_LE(cd + CentralHeader::FixedSize, bytes.size());
        // Followed from end record to directory to first header, this offset must be 3002. An
        // offset counted from the end of the stub would be 0.
        uint32_t local = Get32(d + cd + CentralHeader::LocalOffset);
        EXPECT_EQ(local, stub.size());
        EXPECT_EQ(CheckArchive(archive_).size(), 1u);
    }

    // A second add keeps the first entry and the stub, and replaces an entry of the same name.
    WriteFile(in_ / "two.txt", Text(2000, 2));
    Specs({"two.txt"});
    ASSERT_EQ(Exec(), 1);
    std::string bytes = ReadAll(archive_);
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    auto z = CheckArchive(archive_);
    EXPECT_EQ(z.size(), 2u);
    WriteFile(in_ / "one.txt", "changed");
    Specs({"one.txt"});
    ASSERT_EQ(Exec(), 1);
    z = CheckArchive(archive_);
    EXPECT_EQ(z.size(), 2u);
    // "changed" has 7 bytes where the old entry had 10000. With the count still at two, the entry
    // was replaced and not added a second time.
    EXPECT_EQ(z["one.txt"].Size, 7u);
}

TEST_F(EngineTest, NeverAddsItsOwnArchiveOrTemporaryFile)
{
    WriteFile(in_ / "a.txt", "a");
    std::string inside = (in_ / "pack.zip").string();
    // Aims the record at an archive inside the folder being packed. The first run can meet only
    // its temporary file there, the second also the finished archive.
    std::snprintf(nameText_, sizeof nameText_, "%s", inside.c_str());
    ASSERT_EQ(Exec(), 1);
    ASSERT_EQ(Exec(), 1); // the archive now exists in the folder being packed
    auto z = CheckArchive(inside);
    EXPECT_EQ(z.size(), 1u);
    EXPECT_EQ(z.count("pack.zip"), 0u);
    int files = 0;
    for (auto& p : fs::directory_iterator(in_))
        files += p.is_regular_file();
    EXPECT_EQ(files, 2); // a.txt and the archive, no temporary file
}

// Temporary files of ours are left out in any folder: empty or begun with our stub, finished or not
// (a job's leftovers, a self-extractor kept under such a name); a user's file of such a name and
// other content is added.
TEST_F(EngineTest, OurTemporaryFilesAreLeftOutWhereverTheyLie)
{
    WriteFile(in_ / "a.txt", "a");
    WriteFile(in_ / "~qz1", "");
    // A name that fits isn't enough and neither is the content: ~qz7 fits by name but holds other
    // text, and x~qz4 has the stub but doesn't begin with the mark. Both are added, which with
    // a.txt makes the three.
    WriteFile(in_ / "sub" / "~qz2", stubbytes::Stub(0x600));
    WriteFile(in_ / "sub" / "~QZ3", stubbytes::WholeSelfExtractor());
    WriteFile(in_ / "sub" / "~qz7", "a user's own notes");
    WriteFile(in_ / "sub" / "x~qz4", stubbytes::Stub(0x600));
    ASSERT_EQ(Exec(), 3);
    auto z = CheckArchive(archive_);
    EXPECT_EQ(z.count("a.txt"), 1u);
    EXPECT_EQ(z.count("sub/~qz7"), 1u);
    EXPECT_EQ(z.count("sub/x~qz4"), 1u);
}

// A file excluded by its full name is that file, however the name spells the path (here through a
// link to the folder); a file of the same name elsewhere is still added.
TEST_F(EngineTest, AFileExcludedByItsFullNameIsKnownByWhatItIs)
{
    WriteFile(in_ / "a.txt", "a");
    WriteFile(in_ / "old.exe", "the old output");
    WriteFile(in_ / "sub" / "old.exe", "another file of that name");
    fs::create_directory_symlink(in_, root_ / "link");
    // This path and the one the walk finds differ as text, so comparing names would let the file
    // in. Only the identity of the file, device and inode, shows that they are the same.
    std::string x = (root_ / "link" / "old.exe").string();
    // The record points at these locals, so its run has to happen inside this test.
    char* excludes[] = {x.data()};
    rec_.Excludes = excludes;
    rec_.ExcludeCount = 1;
    ASSERT_EQ(Exec(), 2);
    auto z = CheckArchive(archive_);
    EXPECT_EQ(z.count("old.exe"), 0u);
    EXPECT_EQ(z.count("a.txt"), 1u);
    EXPECT_EQ(z.count("sub/old.exe"), 1u);
}

// The file at an excluded full name when the walk comes by is left out, also when it appeared or was
// replaced after the run began (as another job's finished output does): here between the run's start and
// its walk, at the walk's first tick. A file of that name elsewhere is still added.
TEST_F(EngineTest, AFileAtAnExcludedFullNameIsLeftOutWhenItAppearsDuringTheRun)
{
    WriteFile(in_ / "a.txt", "a");
    WriteFile(in_ / "sub" / "out.exe", "another file of that name");
    // This folder holds nothing but the excluded file. The expected result of 2 shows that it gets
    // no entry as an empty folder either.
    fs::create_directories(in_ / "zzz");
    const fs::path output = in_ / "zzz" / "out.exe";
    std::string x = output.string();
    char* excludes[] = {x.data()};
    rec_.Excludes = excludes;
    rec_.ExcludeCount = 1;
    struct Case {
        const char* what;
        bool before; // a file stands there when the run starts
    } cases[] = {{"appears", false}, {"is replaced", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also clears the first case's file, so each case starts from the state it describes.
        fs::remove(output);
        if (c.before)
            WriteFile(output, "the output when the run starts");
        bool ticked = false;
        calls_.Hook = [&](Recorder&, TZipCallbackRecord* r) {
            // The walk opens with a tick, so the swap happens after the run has begun and before
            // any folder is read. The flag limits it to one time.
            if ((r->ActionCode & DZ_ACTION_MASK) == caTick && !ticked) {
                ticked = true;
                // Removing first puts a new file there instead of refilling the old one, so an
                // identity noted at the start of the run would not be enough to exclude it.
                fs::remove(output);
                WriteFile(output, "another job's output, " + Text(3000, 9));
            }
            return 0;
        };
        ASSERT_EQ(Exec(), 2);
        EXPECT_TRUE(ticked);
        auto z = CheckArchive(archive_);
        EXPECT_EQ(z.count("zzz/out.exe"), 0u);
        EXPECT_EQ(z.count("a.txt"), 1u);
        EXPECT_EQ(z.count("sub/out.exe"), 1u);
        fs::remove(archive_);
    }
    // The hook refers to locals of the loop that are gone by now, so it must not be called again.
    calls_.Hook = nullptr;
}

TEST_F(EngineTest, CancelAbortAndHandlerErrorLeaveTheArchiveUntouched)
{
    Fixture();
    // An empty file is accepted as an archive without entries, as the full count from the run
    // below shows.
    WriteFile(archive_, "");
    rec_.Level = 1;
    ASSERT_EQ(Exec(), kFixtureEntries);
    const std::string before = ReadAll(archive_);
    // With more than three pieces of 64 KiB, this file keeps several threads busy when a run is
    // stopped at its first progress call.
    WriteFile(in_ / "more.txt", Text(200000, 8));
    // A callback that returns 1 cancels the run with -1, while 10106 counts as a handler error and
    // gives -3. The abort case returns 0 and stops the run through the handle alone, with -2.
    struct Case {
        const char* what;
        std::function<int32_t(Recorder&, TZipCallbackRecord*)> hook;
        int32_t result;
        int lastAction;
    } cases[] = {
        {"cancel", [](Recorder&, TZipCallbackRecord* c) { return (c->ActionCode & 63) == caProgress ? 1 : 0; }, -1,
         caProgress},
        {"handler error",
         [](Recorder&, TZipCallbackRecord* c) { return (c->ActionCode & 63) == caNewItem ? 10106 : 0; }, -3, caNewItem},
        {"abort",
         [](Recorder& r, TZipCallbackRecord* c) {
             // Abort is called from inside the callback, on the thread that is running ZipExec, so
             // it must not wait for that run to end.
             if ((c->ActionCode & 63) == caProgress)
                 dzeng::Abort(r.AbortHandle);
             return 0;
         },
         -2, caProgress},
        {"cancel at the count",
         [](Recorder&, TZipCallbackRecord* c) { return (c->ActionCode & 63) == caItemCount ? 1 : 0; }, -1, caItemCount},
    };
    for (auto& c : cases) {
        // With one thread the caller does all the work. With three, others may be in the middle of
        // a piece when the stop arrives, and the outcome must be the same.
        for (int threads : {1, 3}) {
            calls_.Hook = c.hook;
            EXPECT_EQ(Exec(threads), c.result) << c.what;
            calls_.Hook = nullptr;
            EXPECT_EQ(ReadAll(archive_), before) << c.what;
            // No callback after the one that stopped the run.
            auto& calls = calls_.Calls;
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().Action, c.lastAction) << c.what;
            // Only the archive may remain as a file; the input is a folder and isn't counted.
            int files = 0;
            for (auto& p : fs::directory_iterator(root_))
                files += p.is_regular_file();
            EXPECT_EQ(files, 1) << "temporary file left behind after " << c.what;
        }
    }
}

TEST_F(EngineTest, AFileThatCannotBeReadFailsTheRunWithACodedMessage)
{
    Fixture();
    WriteFile(archive_, "");
    ASSERT_EQ(Exec(), kFixtureEntries);
    const std::string before = ReadAll(archive_);
    // The file disappears after it was found: it can't be opened when its turn comes.
    calls_.Hook = [&](Recorder&, TZipCallbackRecord* c) {
        // The count comes when the walk is done and before the first item, so the file is on the
        // list but gone when it should be opened.
        if ((c->ActionCode & 63) == caItemCount)
            fs::remove(in_ / "sub" / "deep" / "note.txt");
        return 0;
    };
    int32_t r = Exec();
    calls_.Hook = nullptr;
    // The failure travels in the coded message; the result adds nothing and stays clear of -1..-5, which
    // mean cancel, abort, handler error, memory and structure (-3 read as a handler error once).
    EXPECT_EQ(r, 0);
    bool reported = false;
    for (auto& c : calls_.Calls)
        if (c.Action == caMessage && (c.Arg1 & 0xFF) != 0) {
            // The message must name the file, or the user couldn't tell which one stopped the run.
            reported = true;
            EXPECT_NE(c.Text.find("note.txt"), std::string::npos);
        }
    EXPECT_TRUE(reported);
    EXPECT_EQ(ReadAll(archive_), before);
}

TEST_F(EngineTest, FilesOf4GiBAreRefused)
{
    WriteFile(in_ / "small.txt", "x");
    {
        // The inner block closes the stream before the file is resized by name.
        std::ofstream f(in_ / "huge.bin", std::ios::binary);
    }
    // One byte more than 0xFFFFFFFF, the largest size a 32-bit field can hold.
    fs::resize_file(in_ / "huge.bin", 0x100000000ull); // sparse
    int32_t r = Exec();
    // One file that is too big refuses the whole run: small.txt isn't added and no archive is
    // created.
    EXPECT_EQ(r, 0);
    bool reported = false;
    for (auto& c : calls_.Calls)
        reported |= c.Action == caMessage && c.Arg1 == DZ_ERR_TOO_BIG;
    EXPECT_TRUE(reported);
    EXPECT_FALSE(fs::exists(archive_));
    // The refusal comes before any item begins, so no work is done on an archive that can't be
    // finished.
    for (auto& c : calls_.Calls)
        EXPECT_NE(c.Action, caNewItem);
}

TEST_F(EngineTest, NonAsciiNamesAreUtf8WithTheFlag)
{
    WriteFile(in_ / "na\xC3\xAFve caf\xC3\xA9.txt", "accent");
    WriteFile(in_ / "plain.txt", "plain");
    ASSERT_EQ(Exec(), 2);
    auto z = CheckArchive(archive_);
    ASSERT_EQ(z.count("na\xC3\xAFve caf\xC3\xA9.txt"), 1u);
    // Bit 11 of the flags marks a name as UTF-8. A plain ASCII name reads the same either way and
    // goes without it.
    EXPECT_EQ(z["na\xC3\xAFve caf\xC3\xA9.txt"].Flags & 0x800, 0x800);
    EXPECT_EQ(z["plain.txt"].Flags & 0x800, 0);
    // The callback gets the name in the ANSI code page.
    bool seen = false;
    // Each accented letter is two bytes in the archive but one here: C3 AF becomes EF and C3 A9
    // becomes E9.
    for (auto& c : calls_.Calls)
        seen |= c.Action == caNewItem && c.Text == "na\xEFve caf\xE9.txt";
    EXPECT_TRUE(seen);
}

TEST_F(EngineTest, RenamesFromTheCallbackAndEmptyRuns)
{
    WriteFile(in_ / "a.txt", "a");
    calls_.Hook = [](Recorder&, TZipCallbackRecord* c) {
        // A new name goes into Reply, and ActionCode, until then the question, is overwritten with
        // the answer. The backslash in the reply is stored as a slash.
        if ((c->ActionCode & 63) == caSetAddName) {
            EXPECT_NE(c->In.MsgP2, nullptr);
            std::snprintf(c->Reply, DZ_REPLY_SIZE, "renamed\\b.txt");
            c->ActionCode = DZ_REPLY_YES;
        }
        return 0;
    };
    ASSERT_EQ(Exec(), 1);
    calls_.Hook = nullptr;
    EXPECT_EQ(CheckArchive(archive_).count("renamed/b.txt"), 1u);
    // Nothing selected: an informative message, no error, the archive unchanged.
    const std::string before = ReadAll(archive_);
    // Three ways to select nothing: a pattern without a match, a folder that doesn't exist and a
    // file that doesn't exist.
    Specs({"*.none", "missing/*.*", "gone.txt"});
    EXPECT_EQ(Exec(), 0);
    EXPECT_EQ(ReadAll(archive_), before);
    for (auto& c : calls_.Calls) {
        if (c.Action == caMessage) {
            // Code 0 marks a message as information, which is how a caller tells it from a failure
            // when both return 0.
            EXPECT_EQ(c.Arg1, 0);
        }
    }
}

TEST_F(EngineTest, LatestTimeGivesTheArchiveItsNewestEntrysTime)
{
    WriteFile(in_ / "old.txt", "old");
    WriteFile(in_ / "new.txt", "new");
    auto day = [](int y, int m, int d) {
        struct tm lt {};
        lt.tm_year = y - 1900;
        lt.tm_mon = m - 1;
        lt.tm_mday = d;
        // Noon on the full minute survives the trip through the entry's DOS time, which keeps only
        // even seconds, so the times can be compared exactly.
        lt.tm_hour = 12;
        lt.tm_isdst = -1;
        return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(mktime(&lt)));
    };
    fs::last_write_time(in_ / "old.txt", day(2001, 2, 3));
    fs::last_write_time(in_ / "new.txt", day(2011, 5, 6));
    rec_.LatestTime = DZ_TRUE;
    ASSERT_EQ(Exec(), 2);
    EXPECT_EQ(fs::last_write_time(archive_), day(2011, 5, 6));
}

TEST_F(EngineTest, BadRecordsAndUnsupportedRequests)
{
    EXPECT_EQ(dzeng::ZipExec(nullptr), DZ_RESULT_STRUCTURE);
    rec_.Check = 0;
    EXPECT_EQ(Exec(), DZ_RESULT_STRUCTURE);
    // A record that fails the check is turned down before the first callback, since its callback
    // pointer can't be relied on either.
    EXPECT_TRUE(calls_.Calls.empty());
    rec_.Check = DZ_COMMAND_CHECK;
    WriteFile(in_ / "a.txt", "a");
    // Each failure: a result of 0 and one message with its own code, never a code of the result's.
    auto coded = [this] {
        // Leaves out messages with code 0, so comparing with a list of one also proves that the
        // failure was reported just once.
        std::vector<int32_t> codes;
        for (auto& c : calls_.Calls)
            if (c.Action == caMessage && c.Arg1 != 0)
                codes.push_back(c.Arg1);
        return codes;
    };
    rec_.Encrypt = DZ_TRUE;
    EXPECT_EQ(Exec(), 0);
    EXPECT_EQ(coded(), std::vector<int32_t>{DZ_ERR_PARAM});
    // The request is refused before anything is created on disk.
    EXPECT_FALSE(fs::exists(archive_));
    rec_.Encrypt = 0;
    // Without an end record this isn't an archive. It must be reported and left as it is, not
    // taken for an empty one and overwritten.
    WriteFile(archive_, "this is not an archive, just text that is long enough to search");
    EXPECT_EQ(Exec(), 0);
    EXPECT_EQ(coded(), std::vector<int32_t>{DZ_ERR_FORMAT});
    EXPECT_EQ(ReadAll(archive_), "this is not an archive, just text that is long enough to search");
}

} // namespace
