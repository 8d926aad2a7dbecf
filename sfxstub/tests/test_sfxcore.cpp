// The stub's extraction core on the native side: header, names, directory checks, extraction.
#include "sfxstub/posix/PosixTarget.h"
#include "zipformat/tests/ZipBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace sfx;

namespace {

// Builds the bytes ReadSfxHeader expects: signature at 0, size at 4, options at 6, mode at 8, five
// length bytes from 9 and the texts from 18. texts must hold five strings, each at most 255 bytes
// long because its length goes into one byte. Bytes 14 to 17 stay zero.
std::string Header(const std::vector<std::string>& texts, uint16_t options, uint8_t mode)
{
    std::string h(18, '\0');
    size_t total = 0;
    for (size_t i = 0; i < 5; ++i) {
        h[9 + i] = static_cast<char>(texts[i].size());
        total += texts[i].size();
    }
    const int size = SFXLayout::HeaderSize(static_cast<int>(total));
    SFXLayout::Put32(reinterpret_cast<uint8_t*>(h.data()), SFXLayout::HeaderSignature);
    SFXLayout::Put16(reinterpret_cast<uint8_t*>(h.data()) + 4, static_cast<uint16_t>(size));
    SFXLayout::Put16(reinterpret_cast<uint8_t*>(h.data()) + 6, options);
    h[8] = static_cast<char>(mode);
    for (const auto& t : texts)
        h += t;
    // Pads the texts with zeros up to the size written above. A single "T" makes 19 bytes, padded
    // to 20, so the trailer begins at 20.
    h.resize(size, '\0');
    std::string trailer(8, '\0');
    SFXLayout::Put32(reinterpret_cast<uint8_t*>(trailer.data()), SFXLayout::TrailerSignature);
    // The trailer repeats the header size, which the reader compares with the one at the front.
    SFXLayout::Put32(reinterpret_cast<uint8_t*>(trailer.data()) + 4, static_cast<uint32_t>(size));
    return h + trailer;
}

// A folder of its own for each test, deleted with the object. The extraction goes into "out" below
// it, so a file written beside the extraction folder can be noticed.
class TempDir {
public:
    TempDir()
    {
        static int counter = 0;
        // The process id keeps test programs running at the same time apart, and the counter keeps
        // the objects of one process apart.
        FPath = fs::temp_directory_path() / ("sfxcore-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // An earlier process with the same id may have ended without cleaning up, so leftovers are
        // removed first.
        fs::remove_all(FPath);
        fs::create_directories(FPath / "out");
    }
    ~TempDir() { fs::remove_all(FPath); }
    fs::path Path() const { return FPath; }
    fs::path Out() const { return FPath / "out"; }

private:
    fs::path FPath;
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Counts folders as well as files at every depth: a file "dir/b.txt" adds 2.
size_t CountEntries(const fs::path& p)
{
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::recursive_directory_iterator(p))
        ++n;
    return n;
}

// Read and Extracted are separate so that a test can tell a refusal of the directory from a
// failure while the data is unpacked.
struct Result {
    bool Read = false, Extracted = false;
    std::string Error;
};

// Runs the two stages as a caller would: first the directory, then the extraction, which starts
// only if the directory was accepted. start is where the archive part begins in bytes, 0 for a
// plain archive.
Result Extract(const std::string& bytes, const fs::path& out, uint64_t start = 0, ExtractOptions options = {})
{
    Result r;
    MemorySource src(bytes.data(), bytes.size());
    ZipDirectory dir;
    r.Read = ReadZipDirectory(src, start, nullptr, dir, r.Error);
    if (!r.Read)
        return r;
    PosixTarget target(out.string());
    Extractor ex;
    r.Extracted = ex.Run(src, dir, target, options, r.Error);
    // Run leaves what it has written so far in place; Undo has to be called on the same Extractor
    // to take it away again. The tests that expect an empty folder rely on this call.
    if (!r.Extracted)
        ex.Undo(target);
    return r;
}

} // namespace

TEST(SfxHeader, FoundBehindTheImageWithDorvanesSettings)
{
    const std::string stub = ziptest::FakeStub(2048);
    // The archive has no entries, so it takes the early successful return in ReadZipDirectory.
    const std::string file = ziptest::Build({}, stub + Header({"Loading...", "<VOLATILE>", "setup.exe", "", ""}, 0x0ADC, 0));
    MemorySource src(file.data(), file.size());
    EXPECT_EQ(PEImageEnd(src), 2048u);
    SfxSettings s;
    std::string error;
    ASSERT_TRUE(ReadSfxHeader(src, PEImageEnd(src), s, error)) << error;
    EXPECT_EQ(s.DialogTitle, "Loading...");
    EXPECT_EQ(s.DefaultExtractPath, "<VOLATILE>");
    EXPECT_EQ(s.CommandLine, "setup.exe");
    EXPECT_EQ(s.Options, 0x0ADC);
    EXPECT_EQ(s.OverwriteMode, somOverwrite);
    // The texts have 10, 10 and 9 bytes. With the 18 fixed bytes that is 47, padded to 48, and the
    // trailer adds 8, which makes 56.
    EXPECT_EQ(s.ArchiveStart, 2048u + 56);
    ZipDirectory dir;
    EXPECT_TRUE(ReadZipDirectory(src, s.ArchiveStart, nullptr, dir, error)) << error;
    EXPECT_TRUE(dir.Entries.empty());
}

// Each case changes one byte of a valid header, so that a single check has to catch it. The good
// header is 20 bytes long with its trailer at 20, and the offsets in the table depend on that.
TEST(SfxHeader, DamagedHeadersAreRefused)
{
    const std::string stub = ziptest::FakeStub(1024);
    const std::string good = Header({"T", "", "", "", ""}, 0, 0);
    // The length case turns 1 into 5: the texts would then need a header of 24 bytes, while the
    // stored size still says 20. The trailer size case writes 24 (0x18) where 20 is expected.
    struct Case {
        const char* what;
        size_t at;
        char value;
    } cases[] = {
        {"first signature", 0, 0x45}, {"header size", 4, 0x30}, {"a string length", 9, 5},
        {"trailer signature", 20 + 2, 0x0B}, {"trailer size", 20 + 4, 0x18},
    };
    for (const auto& c : cases) {
        std::string h = good;
        h[c.at] = c.value;
        const std::string file = stub + h + ziptest::Build({});
        MemorySource src(file.data(), file.size());
        SfxSettings s;
        std::string error;
        EXPECT_FALSE(ReadSfxHeader(src, PEImageEnd(src), s, error)) << c.what;
    }
    // Without the MZ mark there is no image and therefore no image end. ReadSfxHeader takes the
    // resulting 0 as its sign that there is no header.
    const std::string notPe = std::string(1024, 'x') + good;
    MemorySource src(notPe.data(), notPe.size());
    EXPECT_EQ(PEImageEnd(src), 0u);
}

// Covers both separators, skipped parts and each reason for refusal. "a\\..\\b" is refused
// although it would end inside the folder, because ".." is not resolved at all. "console.txt"
// shows that a device name has to match as a whole.
TEST(SfxNames, OnlyNamesInsideTheFolderPass)
{
    struct Case {
        const char* name;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"a.txt", "a.txt"}, {"dir/sub/a.txt", "dir/sub/a.txt"}, {"dir\\sub\\a.txt", "dir/sub/a.txt"},
        {"./a//b", "a/b"}, {"dir/", "dir"}, {"../evil", nullptr}, {"..\\evil", nullptr}, {"a/../../evil", nullptr},
        {"a\\..\\b", nullptr}, {"/etc/passwd", nullptr}, {"\\windows\\x", nullptr}, {"\\\\server\\share\\x", nullptr},
        {"C:/x", nullptr}, {"c:x", nullptr}, {"a/b:stream", nullptr}, {"a/.../b", nullptr}, {"a/. ./b", nullptr},
        {"con", nullptr}, {"dir/NUL.txt", nullptr}, {"com1", nullptr}, {"a\tb", nullptr}, {"", nullptr}, {"./", nullptr},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"}, {"console.txt", "console.txt"},
    };
    for (const auto& c : cases) {
        std::string rel;
        const bool ok = MakeSafeRelativePath(c.name, rel);
        EXPECT_EQ(ok, c.expected != nullptr) << c.name;
        // Comparing a string with a null expected value would crash, so the path is looked at only
        // when one is expected.
        if (ok && c.expected) {
            EXPECT_EQ(rel, c.expected) << c.name;
        }
    }
    EXPECT_EQ(Cp437ToUtf8("caf\x82"), "caf\xc3\xa9");
}

// Mixes stored and deflated data, empty files and folders, and names in UTF-8 and in the OEM code
// page. In the items, false as the third value stores the data instead of deflating it, and 0x0800
// is the UTF-8 flag.
TEST(SfxExtract, WritesEveryKindOfEntry)
{
    TempDir tmp;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Random data
    // hardly shrinks, which makes "random.z" a deflate stream of about a megabyte.
    std::mt19937 rng(7);
    std::string random(1 << 20, '\0');
    for (auto& c : random)
        c = static_cast<char>(rng());
    // Equal bytes come close to the expansion limit: 100000 / 1100 is 90, while deflate at 1032:1
    // needs at least 97 bytes. The entry must therefore still be accepted.
    const std::string text(100000, 'q');
    const std::string zip = ziptest::Build({
        {"empty/", "", false},
        {"nested/deeper/text.txt", text},
        {"nested/zero.bin", "", false},
        {"random.bin", random, false},
        {"random.z", random},
        {"\xc3\xa9t\xc3\xa9.txt", "utf8", true, 0x0800},
        {"caf\x82.txt", "oem"},
    });
    // The archive behind a stub and header, its offsets counting from the start of the file.
    const std::string file = ziptest::FakeStub(1024) + Header({"", "", "", "", ""}, 0, 0);
    const std::string sfxFile = ziptest::Build({{"a.txt", "hello"}}, file);
    // The archive part starts at file.size(), the length of stub and header, and no local header
    // may lie before that.
    ASSERT_TRUE(Extract(sfxFile, tmp.Out(), file.size()).Extracted);
    EXPECT_EQ(ReadFile(tmp.Out() / "a.txt"), "hello");
    // Clears the folder again, so that the second extraction starts from an empty one.
    fs::remove(tmp.Out() / "a.txt");

    const Result r = Extract(zip, tmp.Out());
    ASSERT_TRUE(r.Extracted) << r.Error;
    EXPECT_TRUE(fs::is_directory(tmp.Out() / "empty"));
    EXPECT_EQ(ReadFile(tmp.Out() / "nested/deeper/text.txt"), text);
    EXPECT_EQ(fs::file_size(tmp.Out() / "nested/zero.bin"), 0u);
    EXPECT_EQ(ReadFile(tmp.Out() / "random.bin"), random);
    EXPECT_EQ(ReadFile(tmp.Out() / "random.z"), random);
    EXPECT_EQ(ReadFile(tmp.Out() / "\xc3\xa9t\xc3\xa9.txt"), "utf8");
    EXPECT_EQ(ReadFile(tmp.Out() / "caf\xc3\xa9.txt"), "oem");

    // Without empty folders the empty one is left out.
    TempDir tmp2;
    ExtractOptions noEmpty;
    // Only folders named by an entry of their own and left empty are affected. "nested" has no
    // entry, but it is needed for its files and is still made.
    noEmpty.CreateEmptyDirs = false;
    ASSERT_TRUE(Extract(zip, tmp2.Out(), 0, noEmpty).Extracted);
    EXPECT_FALSE(fs::exists(tmp2.Out() / "empty"));
    EXPECT_TRUE(fs::exists(tmp2.Out() / "nested/zero.bin"));
}

// Uses an archive from the real zip program, which has to be installed. It checks the names, the
// folder entries and the shift by the prefix together.
TEST(SfxExtract, ReadsInfoZipArchivesBehindAPrefix)
{
    TempDir tmp;
    const fs::path in = tmp.Path() / "in";
    fs::create_directories(in / "sub" / "empty");
    std::ofstream(in / "sub" / "one.txt") << std::string(5000, 'x');
    std::ofstream(in / "two.txt") << "two";
    // Info-ZIP on Unix stores a name as the file system spells it, UTF-8, without the UTF-8 flag.
    std::ofstream(in / "sub" / "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt") << "unix name";
    const fs::path zip = tmp.Path() / "a.zip";
    // Changing into the folder first keeps the stored names relative to it. The quotes allow for
    // spaces in the temporary path.
    ASSERT_EQ(std::system(("cd '" + in.string() + "' && zip -qr '" + zip.string() + "' .").c_str()), 0);
    // Offsets not yet moved behind the prefix: the reader moves them by the bytes in front.
    const std::string prefixed = ziptest::FakeStub(4096) + ReadFile(zip);
    // The stored offsets count from the start of the zip, so the first local header claims 0 but
    // lies at 4096. The reader has to find that difference itself; start only says where the
    // archive part may begin.
    const Result r = Extract(prefixed, tmp.Out(), 4096);
    ASSERT_TRUE(r.Extracted) << r.Error;
    EXPECT_EQ(ReadFile(tmp.Out() / "sub/one.txt"), std::string(5000, 'x'));
    EXPECT_EQ(ReadFile(tmp.Out() / "two.txt"), "two");
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows: \x9fe would be read as one value.
    EXPECT_EQ(ReadFile(tmp.Out() / "sub" / "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt"), "unix name");
    EXPECT_TRUE(fs::is_directory(tmp.Out() / "sub/empty"));
}

// Lets Python write entries with forced Zip64 fields beside a plain one, so that both ways of
// giving sizes occur in one archive. The test needs python3 on the path.
TEST(SfxExtract, ReadsZip64RecordsAndFields)
{
    TempDir tmp;
    const fs::path zip = tmp.Path() / "z64.zip";
    const std::string script =
        "import zipfile,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED,allowZip64=True) as z:\n"
        "  for i in range(3):\n"
        "    with z.open('d/f%d.txt'%i,'w',force_zip64=True) as f: f.write(b'zip64 '*(1000*(i+1)))\n"
        "  z.writestr('plain.txt', b'plain')\n";
    std::ofstream(tmp.Path() / "make.py") << script;
    ASSERT_EQ(std::system(("python3 '" + (tmp.Path() / "make.py").string() + "' '" + zip.string() + "'").c_str()), 0);
    const Result r = Extract(ReadFile(zip), tmp.Out());
    ASSERT_TRUE(r.Extracted) << r.Error;
    // The last of the three files has i = 2: six bytes repeated 3000 times, which is 18000.
    EXPECT_EQ(ReadFile(tmp.Out() / "d/f2.txt").size(), 18000u);
    EXPECT_EQ(ReadFile(tmp.Out() / "plain.txt"), "plain");
}

// Each archive must be refused at the expected stage, with a message and without leaving a file.
// Several cases put a good "ok.txt" first, so that there is something to take back when a later
// entry fails.
TEST(SfxExtract, HostileArchivesStopAndLeaveNothing)
{
    const std::string big(200000, 'a');
    std::string truncated = ziptest::Build({{"a.txt", std::string(50000, 'b')}});
    truncated.erase(100, 20000); // data gone, directory still there
    std::string corrupt = ziptest::Build({{"a.txt", "intact"}, {"b.txt", std::string(3000, 'c')}});
    // 30 is the fixed part of the local header and 5 the length of "a.txt", so offset 37 is the
    // third byte of the data. The directory stays intact, which is why this case fails only during
    // extraction.
    corrupt[30 + 5 + 2] ^= 0x55; // inside a.txt's deflate stream
    // Checks on names, sizes and offsets work on the headers alone and fail in the first stage. A
    // wrong CRC or more data than declared shows only when the data is unpacked, so those cases
    // have false. The two entries "a.txt" and "A.TXT" differ in case only and count as one name.
    struct Case {
        const char* what;
        std::string bytes;
        bool readFails; // refused when the directory is read (else during extraction)
    } cases[] = {
        {"zip-slip", ziptest::Build({{"ok.txt", "x"}, {"../evil.txt", "evil"}}), true},
        {"zip-slip backslash", ziptest::Build({{"a\\..\\..\\evil.txt", "evil"}}), true},
        {"absolute", ziptest::Build({{"/tmp/evil.txt", "evil"}}), true},
        {"drive letter", ziptest::Build({{"C:\\evil.txt", "evil"}}), true},
        {"UNC", ziptest::Build({{"\\\\srv\\share\\evil.txt", "evil"}}), true},
        {"bad CRC", ziptest::Build({{"ok.txt", "x"}, {"a.txt", "data", true, 0, -1, 0x1234}}), false},
        {"size larger than declared", ziptest::Build({{"ok.txt", "x"}, {"a.txt", big, true, 0, 1000}}), false},
        {"absurd expansion", ziptest::Build({{"a.txt", big, true, 0, 0x7FFFFFFF}}), true},
        {"stored sizes differ", ziptest::Build({{"a.txt", "abc", false, 0, 5}}), true},
        {"overlapping entries", ziptest::Build({{"a.txt", "aaaa"}, {"b.txt", "bbbb", true, 0, -1, -1, 0}}), true},
        {"duplicate names", ziptest::Build({{"a.txt", "1"}, {"A.TXT", "2"}}), true},
        {"file and folder", ziptest::Build({{"a", "1"}, {"a/b", "2"}}), true},
        {"truncated", truncated, true},
        {"corrupt data", corrupt, false},
        {"encrypted", ziptest::Build({{"a.txt", "x", true, 1}}), true},
        {"no end record", std::string(100, 'z'), true},
    };
    // The same with data behind them: searching past it finds nothing more to trust.
    for (const std::string& behind : {std::string(), std::string(4096, '\x5A')})
        for (const auto& c : cases) {
            // A new folder for each case, so that nothing left by one can hide or cause a failure
            // in the next.
            TempDir tmp;
            const Result r = Extract(c.bytes + behind, tmp.Out());
            EXPECT_FALSE(r.Extracted) << c.what << " + " << behind.size();
            // readFails true means that Read must be false, hence the negation.
            EXPECT_EQ(!r.Read, c.readFails) << c.what << " + " << behind.size() << ": " << r.Error;
            EXPECT_FALSE(r.Error.empty()) << c.what;
            // Takes in files that were complete before the failure: Undo must remove those too,
            // not only the one being written.
            EXPECT_EQ(CountEntries(tmp.Out()), 0u) << c.what << ": " << r.Error;
            // The one entry is the "out" folder itself.
            EXPECT_EQ(CountEntries(tmp.Path()), 1u) << c.what; // nothing beside the folder either
        }
}

// Only "a.txt" exists beforehand, so the mode decides about that file alone, and "b.txt" must be
// written in every case.
TEST(SfxExtract, OverwriteModesAndCancel)
{
    const std::string zip = ziptest::Build({{"a.txt", "new"}, {"b.txt", "new b"}});
    struct Case {
        TSFXOverwriteMode mode;
        bool answer;
        const char* expected;
    } cases[] = {{somOverwrite, false, "new"}, {somSkip, false, "old"}, {somAsk, true, "new"}, {somAsk, false, "old"}};
    for (const auto& c : cases) {
        TempDir tmp;
        std::ofstream(tmp.Out() / "a.txt") << "old";
        ExtractOptions options;
        options.OverwriteMode = c.mode;
        int asked = 0;
        // The callback refers to the local counter and the case, which is fine because Extract
        // returns before they go out of scope.
        options.AskOverwrite = [&](const std::string& path) {
            ++asked;
            EXPECT_EQ(path, "a.txt");
            return c.answer;
        };
        ASSERT_TRUE(Extract(zip, tmp.Out(), 0, options).Extracted);
        EXPECT_EQ(ReadFile(tmp.Out() / "a.txt"), c.expected);
        EXPECT_EQ(ReadFile(tmp.Out() / "b.txt"), "new b");
        // Only somAsk may call back, and just once, for the single file that exists. The answers
        // listed for the other modes have no effect.
        EXPECT_EQ(asked, c.mode == somAsk ? 1 : 0);
        // The two entries are "a.txt" and "b.txt"; a temporary file from CreateReplacing would be
        // a third.
        EXPECT_EQ(CountEntries(tmp.Out()), 2u); // no temporary file left
    }
    TempDir tmp;
    MemorySource src(zip.data(), zip.size());
    ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(ReadZipDirectory(src, 0, nullptr, dir, error));
    PosixTarget target(tmp.Out().string());
    Extractor ex;
    // Cancelling before Run has to hold: Run may not clear the request when it starts, or a cancel
    // given just before it would be lost.
    ex.Cancel();
    EXPECT_FALSE(ex.Run(src, dir, target, {}, error));
    EXPECT_EQ(error, "Extraction was cancelled.");
}

namespace {

// A PE32 image of the given length with a full optional header, so that it can carry a certificate
// table entry (data directory 4) as a signing tool writes it.
std::string SignableStub(uint32_t length = 1024)
{
    std::string s(length, '\0');
    auto put16 = [&](size_t at, uint32_t v) { SFXLayout::Put16(reinterpret_cast<uint8_t*>(s.data()) + at, static_cast<uint16_t>(v)); };
    auto put32 = [&](size_t at, uint32_t v) { SFXLayout::Put32(reinterpret_cast<uint8_t*>(s.data()) + at, v); };
    s[0] = 'M';
    s[1] = 'Z';
    // Offset 60 of the DOS header holds the position of the PE signature, here 64.
    put32(60, 64);
    // The length is given because a string built from the literal alone would stop at its first
    // zero byte.
    s.replace(64, 4, std::string("PE\0\0", 4));
    put16(64 + 4, 0x14C);
    put16(64 + 4 + 2, 1);   // one section
    put16(64 + 4 + 16, 224); // optional header size
    put16(64 + 24, 0x10B);   // PE32
    put32(64 + 24 + 92, 16); // data directories
    // The section table follows the signature and file header (24 bytes together) and the optional
    // header of 224: 64 + 24 + 224 = 312.
    const size_t section = 64 + 24 + 224;
    // Raw size and raw offset add up to length, so the image ends exactly at the end of the stub,
    // for 1024 as 512 + 512. length must be at least 512, or the subtraction wraps.
    put32(section + 16, length - 512); // raw size
    put32(section + 20, 512);          // raw offset
    return s;
}

// Appends a certificate table as a signing tool does (the file padded to 8 bytes first) and points
// the image's data directory at it. The table holds a WIN_CERTIFICATE whose bytes include an end
// record signature with numbers that fit, as a certificate's random bytes may.
std::string Sign(std::string file, size_t certificateBytes)
{
    // Rounds up to a multiple of 8: 1001 becomes 1008, and 1000 stays.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    std::string cert(certificateBytes, '\x30');
    SFXLayout::Put32(reinterpret_cast<uint8_t*>(cert.data()), static_cast<uint32_t>(certificateBytes));
    SFXLayout::Put16(reinterpret_cast<uint8_t*>(cert.data()) + 4, 0x0200); // revision 2
    SFXLayout::Put16(reinterpret_cast<uint8_t*>(cert.data()) + 6, 0x0002); // PKCS#7 signed data
    // The 22 bytes form a whole end record: one entry, a directory of 46 bytes (0x2E, the fixed
    // size of one central header) at offset 16, and no comment.
    const std::string fake = std::string("PK\x05\x06", 4) + std::string(6, '\0') + std::string("\x01\x00", 2) +
                             std::string("\x2e\x00\x00\x00", 4) + std::string("\x10\x00\x00\x00", 4) + std::string(2, '\0');
    cert.replace(cert.size() / 2, fake.size(), fake);
    // In a PE32 image the data directories start 96 bytes into the optional header. Entry 4 of 8
    // bytes each lies 32 further on, its offset first and its size at 36. file.size() is the
    // offset wanted, since the table is appended only after this.
    SFXLayout::Put32(reinterpret_cast<uint8_t*>(file.data()) + 64 + 24 + 96 + 32, static_cast<uint32_t>(file.size()));
    SFXLayout::Put32(reinterpret_cast<uint8_t*>(file.data()) + 64 + 24 + 96 + 36, static_cast<uint32_t>(certificateBytes));
    return file + cert;
}

} // namespace

// Checks two ways to the end record: searching back past whatever follows the archive, and
// stopping at the certificate table that the image names.
TEST(SfxEndRecord, FoundBehindDataThatFollowsTheArchive)
{
    std::mt19937 rng(5);
    std::string junk(4096, '\0');
    for (auto& c : junk)
        c = static_cast<char>(rng());
    const std::string big(70000, 'b');
    const std::vector<ziptest::Item> items = {{"a.txt", "first"}, {"dir/b.txt", big}};
    const std::string zip = ziptest::Build(items);
    std::string commented = zip;
    // The last two bytes of an end record without a comment are the comment length. Setting the
    // low one to 5 announces the five bytes of "notes".
    commented[commented.size() - 2] = 5;
    commented += "notes";
    // A certificate-shaped block: WIN_CERTIFICATE header, DER bytes, a stray end record signature.
    std::string certificate = std::string("\x10\x02\x00\x00\x00\x02\x02\x00\x30\x82\x02\x04", 12) + junk.substr(0, 500) +
                              std::string("PK\x05\x06", 4) + std::string(18, '\0') + junk.substr(500, 16);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a stray byte", zip + "x"},
        {"a stray byte after a comment", commented + "x"},
        {"4 KiB of junk", zip + junk},
        {"a certificate-shaped block", zip + std::string(4, '\0') + certificate},
        {"a comment, then 4 KiB of junk", commented + junk},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const Result r = Extract(c.bytes, tmp.Out());
        ASSERT_TRUE(r.Extracted) << c.what << ": " << r.Error;
        EXPECT_EQ(ReadFile(tmp.Out() / "a.txt"), "first") << c.what;
        EXPECT_TRUE(ReadFile(tmp.Out() / "dir/b.txt") == big) << c.what;
        // The three are "a.txt", the folder "dir" and the file in it.
        EXPECT_EQ(CountEntries(tmp.Out()), 3u) << c.what;
    }

    // A signed self-extractor: the archive part ends where the certificate table starts, which the
    // stub finds in its own image, however long the table is.
    const std::string prefix = SignableStub() + Header({"", "", "", "", ""}, 0, 0);
    // A comment has at most 65535 bytes, so an end record normally starts within the last 65557
    // bytes of a file. A table of 2000 bytes leaves it in that range, one of 70000 pushes it out.
    for (size_t certificateBytes : {size_t(2000), size_t(70000)}) {
        const std::string file = Sign(ziptest::Build(items, prefix), certificateBytes);
        MemorySource src(file.data(), file.size());
        SfxSettings s;
        std::string error;
        ASSERT_TRUE(ReadSfxHeader(src, PEImageEnd(src), s, error)) << error;
        // Sign pads before it appends, so counting back from the end of the file gives the start
        // of the table whatever the padding was.
        EXPECT_EQ(s.ArchiveEnd, file.size() - certificateBytes);
        EXPECT_EQ(PECertificateStart(src), file.size() - certificateBytes);
        ZipDirectory dir;
        // ArchiveEnd is passed as the limit so that the end record signature inside the
        // certificate is not taken for the archive's own.
        ASSERT_TRUE(ReadZipDirectory(src, s.ArchiveStart, s.ArchiveEnd, nullptr, dir, error)) << certificateBytes << error;
        ASSERT_EQ(dir.Entries.size(), 2u);
        EXPECT_EQ(dir.Entries[1].Path, "dir/b.txt");
    }
    // Unsigned, the same image has no certificate table and the archive runs to the end.
    const std::string unsigned_ = ziptest::Build(items, prefix);
    MemorySource plain(unsigned_.data(), unsigned_.size());
    EXPECT_EQ(PECertificateStart(plain), 0u);
}

// Each archive has an end record signature, but what the record says does not fit the bytes around
// it. The reader must report damage instead of accepting it as an empty or shifted archive.
TEST(SfxEndRecord, RecordsThatCannotBeTrustedAreRefused)
{
    const std::string zip = ziptest::Build({{"a.txt", "first"}});
    std::string longComment = zip;
    longComment[longComment.size() - 2] = 100; // claims 100 bytes, 10 follow
    longComment += "only ten b";
    // An end record in front of the junk whose directory is not where it points.
    std::string pointsNowhere = zip;
    // The record ends with the four offset bytes and the two of the comment length, so size - 6 is
    // the low byte of the directory offset. The XOR moves it by 64.
    pointsNowhere[pointsNowhere.size() - 6] ^= 0x40;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a comment that claims more bytes than exist", longComment},
        {"the same with junk behind it that is too short", longComment + std::string(40, 'j')},
        {"a directory offset that points at no directory", pointsNowhere + std::string(4096, 'j')},
        {"only a record signature", std::string("PK\x05\x06", 4) + std::string(200, 'j')},
    };
    for (const auto& c : cases) {
        MemorySource src(c.bytes.data(), c.bytes.size());
        ZipDirectory dir;
        std::string error;
        EXPECT_FALSE(ReadZipDirectory(src, 0, nullptr, dir, error)) << c.what;
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message and leaves the detail behind it open.
        EXPECT_EQ(error.rfind("The archive is damaged", 0), 0u) << c.what << ": " << error;
    }
}

// Checks which of the three sources gives the name: the Unicode path field, the raw bytes as
// UTF-8, or the OEM code page. Names that step out have to be refused whichever source they come
// from.
TEST(SfxNames, ReadAsTheSystemThatMadeThemWroteThem)
{
    // The high byte is the system that made the entry and the low byte the format version times
    // ten: 3 << 8 | 30 is Unix with version 3.0. The reader looks at the high byte only.
    const uint16_t dos = 0 << 8 | 20, unix = 3 << 8 | 30, mac = 19 << 8 | 30, ntfs = 11 << 8 | 20;
    auto unicodePath = [](const std::string& raw, const std::string& name, uint32_t crcDelta) {
        // The first byte stays 1 as the version of the field; the other four are overwritten with
        // the CRC of the raw name. A crcDelta of 1 makes that CRC wrong.
        std::string d(5, '\1');
        SFXLayout::Put32(reinterpret_cast<uint8_t*>(d.data()) + 1,
                         crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())) + crcDelta);
        return ziptest::ExtraField(0x7075, d + name);
    };
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt";
    // In the DOS case C3 A9 becomes two box-drawing and symbol characters, since the system
    // decides before the look of the bytes. In the overlong case E0 80 AF is no valid UTF-8, so
    // its bytes are decoded singly and no slash comes out.
    struct Case {
        const char* what;
        std::string raw;
        uint16_t madeBy, flags;
        std::string extra;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"Unix, UTF-8 without the flag", utf8, unix, 0, "", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt"},
        {"macOS, UTF-8 without the flag", "d/" + utf8, mac, 0, "", "d/Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt"},
        {"Unix, bytes that are no UTF-8", "caf\x82.txt", unix, 0, "", "caf\xc3\xa9.txt"},
        {"Unix, an overlong slash is no UTF-8", "a\xe0\x80\xaf..\xe0\x80\xafx", unix, 0, "",
         "a\xce\xb1\xc3\x87\xc2\xbb..\xce\xb1\xc3\x87\xc2\xbbx"},
        {"Unix, UTF-8 that steps out", "../\xc3\xa9vil.txt", unix, 0, "", nullptr},
        {"DOS, OEM bytes", "caf\x82.txt", dos, 0, "", "caf\xc3\xa9.txt"},
        {"DOS, OEM bytes that look like UTF-8", "\xc3\xa9.txt", dos, 0, "", "\xe2\x94\x9c\xe2\x8c\x90.txt"},
        {"NTFS, OEM bytes", "\x8e.txt", ntfs, 0, "", "\xc3\x84.txt"},
        {"DOS, flagged UTF-8", utf8, dos, 0x0800, "", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt"},
        {"Unicode path, CRC matches", "caf_.txt", dos, 0, unicodePath("caf_.txt", "caf\xc3\xa9.txt", 0), "caf\xc3\xa9.txt"},
        {"Unicode path, CRC wrong", "caf_.txt", dos, 0, unicodePath("caf_.txt", "caf\xc3\xa9.txt", 1), "caf_.txt"},
        {"Unicode path that steps out", "evil.txt", unix, 0, unicodePath("evil.txt", "../evil.txt", 0), nullptr},
        {"Unicode path with a drive", "evil.txt", dos, 0, unicodePath("evil.txt", "C:\\evil.txt", 0), nullptr},
    };
    for (const auto& c : cases) {
        ziptest::Item item{c.raw, "data"};
        item.MadeBy = c.madeBy;
        item.Flags = c.flags;
        item.Extra = c.extra;
        const std::string zip = ziptest::Build({item});
        MemorySource src(zip.data(), zip.size());
        ZipDirectory dir;
        std::string error;
        // The null decoder makes the reader use Cp437ToUtf8, so the expected names do not depend
        // on the code page of the machine.
        const bool ok = ReadZipDirectory(src, 0, nullptr, dir, error);
        EXPECT_EQ(ok, c.expected != nullptr) << c.what << ": " << error;
        if (ok && c.expected) {
            // Asserted rather than expected, because the next line would read past an empty
            // vector.
            ASSERT_EQ(dir.Entries.size(), 1u);
            EXPECT_EQ(dir.Entries[0].Path, c.expected) << c.what;
        }
    }
}
