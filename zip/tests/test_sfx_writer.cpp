// The self-extractor writer: header bytes, string limits, converting archives, the detached
// variant, the end record search and the directory copies (portable; the stub is a file here).
#include "zip/ZMMsgStr.h"
#include "zip/ZMXcpt.h"
#include "zip/ZipSFX.h"
#include "zipformat/tests/ZipBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, const std::string& data)
{
    std::ofstream f(p, std::ios::binary);
    f << data;
}

class SfxWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("sfxwriter-" + std::to_string(std::rand()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        FStub = ziptest::FakeStub(1536);
        WriteFile(FDir / "DZSFXUS.bin", FStub);
#ifdef _WIN32
        // Windows programs carry the stub as a resource, which comes before any file.
        TSFXBinStream resource("", "US");
        FStub.assign(reinterpret_cast<const char*>(resource.Memory()), static_cast<size_t>(resource.Size()));
#endif
        Sfx.SFXPath = (FDir / "DZSFXUS.bin").string();
        Sfx.TargetFile = (FDir / "out.exe").string();
        Sfx.HowToDelete = static_cast<TDeleteOpts>(0);
    }
    void TearDown() override { fs::remove_all(FDir); }

    int32_t Build(bool empty)
    {
        try {
            Sfx.BuildSFX(empty);
            return 0;
        } catch (const EZipMaster& e) {
            return e.MessageNumber() ? e.MessageNumber() : -1;
        }
    }
    // Runs a command line and gives its exit code.
    static int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    fs::path FDir;
    std::string FStub;
    TZipSFX Sfx;
};

// A zip archive made by Info-ZIP from a small folder.
fs::path MakeInfoZip(const fs::path& dir, const std::string& extra = "")
{
    const fs::path in = dir / "in";
    fs::create_directories(in / "sub" / "deeper");
    fs::create_directories(in / "empty");
    WriteFile(in / "sub" / "deeper" / "text.txt", std::string(20000, 't'));
    WriteFile(in / "zero.bin", "");
    std::mt19937 rng(3);
    std::string random(200000, '\0');
    for (auto& c : random)
        c = static_cast<char>(rng());
    WriteFile(in / "random.bin", random);
    const fs::path zip = dir / "in.zip";
    EXPECT_EQ(std::system(("cd '" + in.string() + "' && zip -qr " + extra + " '" + zip.string() + "' . >/dev/null").c_str()), 0);
    return zip;
}

} // namespace

TEST_F(SfxWriter, DorvanesHeaderByteForByte)
{
    Sfx.DialogTitle = "Loading...";
    Sfx.DefaultExtractPath = "<VOLATILE>";
    Sfx.CommandLine = "setup.exe";
    Sfx.Options = 0x0ADC;
    Sfx.OverwriteMode = somOverwrite;
    Sfx.SourceFile = Sfx.TargetFile;
    ASSERT_EQ(Build(true), 0);
    const std::string out = ReadFile(FDir / "out.exe");
    ASSERT_EQ(out.size(), FStub.size() + 56 + 22);
    EXPECT_EQ(out.substr(0, FStub.size()), FStub);
    const std::string expected = std::string("\x44\x5A\x00\x01\x30\x00\xDC\x0A\x00\x0A\x0A\x09\x00\x00\x00\x00\x00\x00", 18) +
                                 "Loading...<VOLATILE>setup.exe" + std::string(1, '\0') +
                                 std::string("\x44\x5A\x0A\x01\x30\x00\x00\x00", 8);
    EXPECT_EQ(out.substr(FStub.size(), 56), expected);
    std::string end = std::string("PK\x05\x06", 4) + std::string(12, '\0');
    const uint32_t offset = static_cast<uint32_t>(FStub.size() + 56);
    ziptest::Put32(end, offset);
    end += std::string(2, '\0');
    EXPECT_EQ(out.substr(FStub.size() + 56), end);
    // A stub from a file leaves its name in SFXPath, one from the resources an empty SFXPath.
#ifdef _WIN32
    EXPECT_EQ(Sfx.SFXPath, "");
#else
    EXPECT_EQ(Sfx.SFXPath, (FDir / "DZSFXUS.bin").string());
#endif
    EXPECT_EQ(Sfx.Version(), "09-19-2005");

    // All strings empty: H = 20 with two bytes of padding.
    TZipSFX empty;
    empty.SFXPath = Sfx.SFXPath;
    empty.TargetFile = (FDir / "empty.exe").string();
    empty.BuildSFX(true);
    const std::string e = ReadFile(FDir / "empty.exe");
    ASSERT_EQ(e.size(), FStub.size() + 28 + 22);
    EXPECT_EQ(e.substr(FStub.size() + 4, 2), std::string("\x14\x00", 2));
    EXPECT_EQ(e.substr(FStub.size() + 8, 1), std::string("\x02", 1)); // somAsk by default
    EXPECT_EQ(e.substr(FStub.size() + 18, 2), std::string(2, '\0'));
}

TEST_F(SfxWriter, StringLimitsInTheirOrderAndTheTargetUntouched)
{
    WriteFile(FDir / "out.exe", "previous");
    const std::string longText(256, 'x'), limit(255, 'y');
    Sfx.DialogTitle = Sfx.DefaultExtractPath = Sfx.CommandLine = Sfx.FallbackExtractPath = Sfx.Message = limit;
    Sfx.SourceFile = "";
    AnsiString* fields[] = {&Sfx.Message, &Sfx.DefaultExtractPath, &Sfx.DialogTitle, &Sfx.CommandLine,
                            &Sfx.FallbackExtractPath};
    for (auto* f : fields)
        *f = longText;
    for (int32_t number : {10805, 10806, 10807, 10808, 10809}) {
        EXPECT_EQ(Build(true), number);
        EXPECT_EQ(ReadFile(FDir / "out.exe"), "previous"); // no stub-only file left behind
        *fields[number - 10805] = limit;
    }
    ASSERT_EQ(Build(true), 0); // 255 bytes each: H = 18 + 1275 raised to 1296
    const std::string out = ReadFile(FDir / "out.exe");
    EXPECT_EQ(out.size(), FStub.size() + 1296 + 8 + 22);
    // No stub at all: 10802, and the target stays.
    WriteFile(FDir / "out.exe", "previous");
    Sfx.SFXPath = (FDir / "missing" / "").string();
    Sfx.SetSFXLanguage("zz");
    Sfx.SFXPath = (FDir / "nowhere.bin").string();
    EXPECT_EQ(Build(true), 10802);
    EXPECT_EQ(ReadFile(FDir / "out.exe"), "previous");
    // No source archive and not an empty one: 10102.
    Sfx.SourceFile = (FDir / "none.zip").string();
    EXPECT_EQ(Build(false), 10102);
}

// A target claimed by its caller is written over where it is: the same file (a second name of it shows
// the new content), never a new file under the old name.
TEST_F(SfxWriter, AClaimedTargetIsWrittenInPlace)
{
    WriteFile(FDir / "out.exe", "");
    fs::create_hard_link(FDir / "out.exe", FDir / "twin");
    Sfx.CommandLine = "setup.exe";
    Sfx.SourceFile = Sfx.TargetFile;
    Sfx.TargetClaimed = true;
    ASSERT_EQ(Build(true), 0);
    const std::string out = ReadFile(FDir / "out.exe");
    EXPECT_EQ(out.substr(0, FStub.size()), FStub);
    EXPECT_EQ(ReadFile(FDir / "twin"), out);
}

#ifndef _WIN32
// A target the system refuses to write to (a full disk: /dev/full) fails with the component's own write
// message, the system's reason after it, as a probe write is told.
TEST_F(SfxWriter, AWriteTheSystemRefusesSaysWhy)
{
    const AnsiString full = "/dev/full";
    const Platform::THandle probe = Platform::FileOpen(full, Platform::fmOpenWrite);
    ASSERT_NE(probe, Platform::InvalidHandle);
    EXPECT_EQ(Platform::FileWrite(probe, "x", 1), -1);
    const uint32_t error = Platform::GetLastError();
    Platform::FileClose(probe);
    AnsiString why = Platform::SysErrorMessage(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.'))
        why.pop_back();
    ASSERT_FALSE(why.empty());

    Sfx.TargetFile = Sfx.SourceFile = full;
    Sfx.TargetClaimed = true;
    try {
        Sfx.BuildSFX(true);
        ADD_FAILURE() << "written";
    } catch (const EZipMaster& e) {
        EXPECT_EQ(e.MessageNumber(), CannotWriteMessage);
        EXPECT_EQ(e.Message().rfind(MessageTextFmt(CannotWriteMessage, {full}), 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find(why), AnsiString::npos) << e.Message() << " / " << why;
    }
}
#endif

TEST_F(SfxWriter, LanguageCode)
{
    // The language's own name when the program carries a DZSFXUS_BIN_LANG resource, else the code.
    const AnsiString name = SFXLanguageList().empty() ? "US" : SFXLanguageList()[0].substr(0, SFXLanguageList()[0].find('='));
    EXPECT_EQ(Sfx.GetSFXLanguage(), name);
    const AnsiString before = Sfx.SFXPath;
    Sfx.SetSFXLanguage("us");
    EXPECT_EQ(Sfx.SFXPath, before); // same code: nothing changes
    Sfx.SetSFXLanguage("de");
    EXPECT_EQ(Sfx.GetSFXLanguage(), "DE");
    EXPECT_EQ(Sfx.SFXPath, "DZSFXDE.bin");
    Sfx.SetSFXLanguage(name); // by name or by code
    EXPECT_EQ(Sfx.GetSFXLanguage(), name);
    EXPECT_EQ(Sfx.SFXPath, "DZSFXUS.bin");
}

TEST_F(SfxWriter, ConvertedInfoZipArchivesPassTheOutsideTools)
{
#ifdef _WIN32
    GTEST_SKIP() << "the outside tools run on the native side";
#endif
    struct Case {
        const char* what;
        std::string zipOptions;
        std::string junk;   // bytes in front of the source archive whose offsets do not count them
        std::string behind; // bytes behind it (a signature, a stray byte), left out of the copy
    } cases[] = {{"plain", "", "", ""},
                 {"with comment", "-z", "", ""},
                 {"behind other bytes", "", std::string(3000, 'j'), ""},
                 {"followed by a stray byte", "", "", "x"},
                 {"with comment, followed by 4 KiB", "-z", "", std::string(4096, 'k')}};
    for (const auto& c : cases) {
        fs::remove_all(FDir / "in");
        fs::remove(FDir / "in.zip");
        fs::path zip;
        if (c.zipOptions == "-z") {
            zip = MakeInfoZip(FDir);
            ASSERT_EQ(std::system(("echo 'an archive comment PK' | zip -qz '" + zip.string() + "' >/dev/null").c_str()), 0);
        } else {
            zip = MakeInfoZip(FDir);
        }
        if (!c.junk.empty() || !c.behind.empty())
            WriteFile(zip, c.junk + ReadFile(zip) + c.behind);
        Sfx.SourceFile = zip.string();
        Sfx.DialogTitle = "Converted";
        ASSERT_EQ(Build(false), 0) << c.what;
        const std::string exe = (FDir / "out.exe").string();
        EXPECT_EQ(Run("unzip -tq '" + exe + "'"), 0) << c.what;
        EXPECT_EQ(Run("7z t '" + exe + "'"), 0) << c.what;
        EXPECT_EQ(Run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                      "sys.exit(1 if z.testzip() is not None or len(z.namelist()) < 6 else 0)\" '" + exe + "'"),
                  0)
            << c.what;
        // Offsets count from the start of the whole file: Info-ZIP reports no extra bytes to fix.
        EXPECT_EQ(Run("unzip -t '" + exe + "' | grep -q 'extra bytes'"), 256) << c.what;
        EXPECT_EQ(ReadFile(exe).substr(0, FStub.size()), FStub);
        // The archive part ends with the end record and its comment, nothing behind them.
        const std::string written = ReadFile(exe);
        const size_t end = written.rfind("PK\x05\x06");
        ASSERT_NE(end, std::string::npos) << c.what;
        EXPECT_EQ(end + 22 + static_cast<uint8_t>(written[end + 20]) + 256u * static_cast<uint8_t>(written[end + 21]),
                  written.size())
            << c.what;
    }
    // Converting an archive onto itself is refused and the archive stays.
    const std::string before = ReadFile(FDir / "in.zip");
    Sfx.SourceFile = (FDir / "in.zip").string();
    Sfx.TargetFile = (FDir / "." / "in.zip").string();
    EXPECT_EQ(Build(false), 10180);
    EXPECT_EQ(ReadFile(FDir / "in.zip"), before);
}

TEST_F(SfxWriter, DetachedRecordAndDirectory)
{
    const std::string zip = ziptest::Build({{"a.txt", "alpha"}, {"b/c.txt", "gamma"}});
    WriteFile(FDir / "data.Zip", zip);
    Sfx.SourceFile = (FDir / "data.Zip").string();
    Sfx.Options = SFXOpt(soDetached);
    // The empty-archive road does not take the detached option without an archive.
    Sfx.SourceFile = (FDir / "missing.zip").string();
    EXPECT_EQ(Build(true), 10102);
    Sfx.SourceFile = (FDir / "data.Zip").string();
    ASSERT_EQ(Build(false), 0);
    const std::string out = ReadFile(FDir / "out.exe");
    const size_t at = FStub.size() + 20 + 8;
    std::string record;
    ziptest::Put32(record, 0x01145A44);
    ziptest::Put32(record, 4);
    ziptest::Put32(record, 3);
    record += "DATAZIP";
    ziptest::Put32(record, 0x02145A44);
    ziptest::Put32(record, 4);
    ziptest::Put32(record, 3);
    EXPECT_EQ(out.substr(at, record.size()), record);
    // Then the central directory alone, and an end record on disk 0xFFFF.
    const std::string dir = out.substr(at + record.size());
    EXPECT_EQ(dir.substr(0, 4), "PK\x01\x02");
    const std::string end = dir.substr(dir.size() - 22);
    EXPECT_EQ(end.substr(0, 4), "PK\x05\x06");
    EXPECT_EQ(static_cast<uint8_t>(end[4]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(end[5]), 0xFF);

    // The reader steps over the detached record back to the header.
    TFileStream file(AnsiString((FDir / "out.exe").string()), fmOpenRead | fmShareDenyNone);
    file.Seek(static_cast<int64_t>(at + record.size()), soBeginning);
    TZipSFX back;
    TSFXHeaderStream reader(&back, &file);
    EXPECT_TRUE(reader.ReadHeader());
    EXPECT_EQ(back.Options, SFXOpt(soDetached));
    EXPECT_EQ(back.OverwriteMode, somAsk);
}

TEST(SfxEndRecord, FindsTheRealRecordOnTrickyInputs)
{
    const std::string zip = ziptest::Build({{"a.txt", "alpha"}});
    const uint64_t realPos = zip.size() - 22;
    auto find = [](const std::string& bytes, int64_t& pos) {
        TMemoryStream s;
        s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        uint8_t record[22];
        try {
            pos = FindEndRecord(s, record);
            return 0;
        } catch (const EZipMaster& e) {
            return e.MessageNumber();
        }
    };
    int64_t pos = 0;
    EXPECT_EQ(find(zip, pos), 0);
    EXPECT_EQ(static_cast<uint64_t>(pos), realPos);

    // A comment of any length up to 65,535 bytes.
    for (size_t len : {1u, 1000u, 65535u}) {
        std::string c = zip;
        c[c.size() - 2] = static_cast<char>(len & 0xFF);
        c[c.size() - 1] = static_cast<char>(len >> 8);
        c += std::string(len, 'c');
        EXPECT_EQ(find(c, pos), 0) << len;
        EXPECT_EQ(static_cast<uint64_t>(pos), realPos) << len;
    }
    // Stored data holding a signature whose comment length would still fit: the real record wins.
    std::string fake = std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x05\x00", 2);
    const std::string tricky = ziptest::Build({{"fake.bin", fake + std::string(100, 'x'), false}});
    EXPECT_EQ(find(tricky, pos), 0);
    EXPECT_EQ(static_cast<uint64_t>(pos), tricky.size() - 22);
    // And inside the comment itself.
    std::string inComment = zip;
    inComment[inComment.size() - 2] = 40;
    inComment += fake + std::string(18, 'z');
    EXPECT_EQ(find(inComment, pos), 0);
    EXPECT_EQ(static_cast<uint64_t>(pos), realPos);
    // Data behind the archive, as a code signature, a stray byte or a download's junk leaves it: the
    // record is still found, and signatures with numbers that fit in that data are not taken for it.
    std::mt19937 rng(9);
    std::string junk(4096, '\0');
    for (auto& c : junk)
        c = static_cast<char>(rng());
    const std::string certificate = std::string("\x10\x02\x00\x00\x00\x02\x02\x00\x30\x82\x02\x04", 12) +
                                    junk.substr(0, 300) + fake + junk.substr(300, 200);
    struct Behind {
        const char* what;
        std::string bytes;
    } behind[] = {
        {"appended text", "appended"},
        {"a stray byte", "x"},
        {"4 KiB of junk", junk},
        {"4 KiB of junk holding a record signature", junk.substr(0, 2000) + fake + junk.substr(2000)},
        {"a certificate-shaped block", std::string(4, '\0') + certificate},
    };
    for (const auto& b : behind) {
        EXPECT_EQ(find(zip + b.bytes, pos), 0) << b.what;
        EXPECT_EQ(static_cast<uint64_t>(pos), realPos) << b.what;
        EXPECT_EQ(find(inComment + b.bytes, pos), 0) << b.what;
        EXPECT_EQ(static_cast<uint64_t>(pos), realPos) << b.what;
    }
    // A comment that claims more bytes than exist ends no archive.
    std::string longComment = zip;
    longComment[longComment.size() - 2] = 100;
    EXPECT_EQ(find(longComment + "ten bytes.", pos), 11011);
    // Too short or without a record.
    EXPECT_EQ(find(std::string(22, 'x'), pos), 11011);
    EXPECT_EQ(find(std::string(10, 'x'), pos), 11011);
    EXPECT_EQ(find(std::string(5000, 'x'), pos), 11011);
}

TEST(SfxDirectoryCopy, MovesOffsetsOfTheGivenDiskOnly)
{
    // Three entries with 10, 0 and 5 bytes of extra field and comment; the second on disk 1.
    std::string dir;
    const int extras[3][2] = {{6, 4}, {0, 0}, {5, 0}};
    for (int i = 0; i < 3; ++i) {
        std::string h(46, '\0');
        h[0] = 'P', h[1] = 'K', h[2] = 1, h[3] = 2;
        h[28] = 1;
        h[30] = static_cast<char>(extras[i][0]);
        h[32] = static_cast<char>(extras[i][1]);
        h[34] = static_cast<char>(i == 1 ? 1 : 0);
        h[42] = static_cast<char>(10 * i);
        dir += h + "n" + std::string(extras[i][0], 'e') + std::string(extras[i][1], 'c');
    }
    std::string end(22, '\0');
    end[0] = 'P', end[1] = 'K', end[2] = 5, end[3] = 6;
    end[10] = 3;
    end[12] = static_cast<char>(dir.size());
    end[16] = 100;
    end[20] = 3;
    const std::string source = dir + end + "com";
    auto copy = [&](bool stripped, uint16_t disk, int64_t shift) {
        TMemoryStream in, out;
        in.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
        in.SetPosition(0);
        if (stripped)
            CopyStrippedDirectory(in, out, 3, disk, shift);
        else
            CopyCentralDirectory(in, out, 3, disk, shift);
        return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    };
    EXPECT_EQ(copy(false, 0, 0), source); // byte for byte
    const std::string moved = copy(false, 0, 1000);
    EXPECT_EQ(SFXLayout::Get32(reinterpret_cast<const uint8_t*>(moved.data()) + 42), 1000u);
    EXPECT_EQ(SFXLayout::Get32(reinterpret_cast<const uint8_t*>(moved.data()) + 47 + 10 + 42), 10u); // disk 1 stays
    EXPECT_EQ(SFXLayout::Get32(reinterpret_cast<const uint8_t*>(moved.data()) + 47 + 10 + 47 + 42), 1020u);
    EXPECT_EQ(SFXLayout::Get32(reinterpret_cast<const uint8_t*>(moved.data()) + source.size() - 3 - 22 + 16), 1100u);
    const std::string stripped = copy(true, 0, 1000);
    ASSERT_EQ(stripped.size(), 3 * 47 + 22u);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(stripped.data()) + 3 * 47;
    EXPECT_EQ(SFXLayout::Get32(e + 12), dir.size() - 15);
    EXPECT_EQ(SFXLayout::Get32(e + 16), 100u + 1000 - 15);
    EXPECT_EQ(SFXLayout::Get16(e + 20), 0u);
    // A damaged header stops the copy with its number.
    std::string broken = source;
    broken[47 + 10] = 'X';
    TMemoryStream in, out;
    in.WriteBuffer(broken.data(), static_cast<int64_t>(broken.size()));
    in.SetPosition(0);
    try {
        CopyCentralDirectory(in, out, 3, 0, 0);
        FAIL();
    } catch (const EZipMaster& x) {
        EXPECT_EQ(x.MessageNumber(), 11013);
    }
}

TEST(SfxArchiveStream, EmptyArchiveView)
{
    TZipArchiveStream s;
    EXPECT_EQ(s.Seek(-22, soEnd), 0);
    EXPECT_EQ(s.Seek(100, soBeginning), 22);
    EXPECT_EQ(s.Seek(-5, soBeginning), 0);
    uint8_t b[30];
    EXPECT_EQ(s.Read(b, 30), 22);
    EXPECT_EQ(s.Read(b, 30), 0);
    EXPECT_EQ(s.Write(b, 3), 0);
}

TEST(SfxShellDelete, RemovesTheFileEitherWayAndIgnoresAMissingOne)
{
    const fs::path dir = fs::temp_directory_path() / ("sfxdelete-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    for (uint8_t how : {0, 1}) { // for good, then to the recycle bin
        const fs::path file = dir / ("victim" + std::to_string(how) + ".exe");
        WriteFile(file, "old");
        EXPECT_NO_THROW(ShellDeleteFile(file.string(), static_cast<TDeleteOpts>(how)));
        EXPECT_FALSE(fs::exists(file)) << int(how);
    }
    EXPECT_NO_THROW(ShellDeleteFile((dir / "missing.exe").string(), static_cast<TDeleteOpts>(0)));
    fs::remove_all(dir);
}

TEST(SfxIcon, ReplacedInPlaceInTheShippedStub)
{
    // The Windows stub, when a Windows build has delivered it beside this one.
    const std::string stub = ReadFile(fs::path(QU_SOURCE_DIR) / "dist" / "win64" / "DZSFXUS.bin");
    if (stub.empty())
        GTEST_SKIP() << "no Windows stub built";
    auto replace = [&](int bits, std::string& result) {
        TMemoryStream target, source;
        target.WriteBuffer(stub.data(), static_cast<int64_t>(stub.size()));
        const std::string ico = ziptest::IconFile(bits).first;
        source.WriteBuffer(ico.data(), static_cast<int64_t>(ico.size()));
        source.SetPosition(0);
        TZMIcon icon;
        icon.LoadFromStream(source);
        int32_t number = 0;
        try {
            ReplaceStubIcon(target, icon);
        } catch (const EZipMaster& e) {
            number = e.MessageNumber();
        }
        result.assign(reinterpret_cast<const char*>(target.Memory()), static_cast<size_t>(target.Size()));
        return number;
    };
    std::string result;
    EXPECT_EQ(replace(32, result), 10912);
    EXPECT_EQ(result, stub);
    ASSERT_EQ(replace(4, result), 0);
    ASSERT_EQ(result.size(), stub.size());
    // Only the old image's bytes changed, and they now hold the new image.
    const std::string image = ziptest::IconFile(4).second;
    const size_t at = result.find(image);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(result.substr(0, at), stub.substr(0, at));
    EXPECT_EQ(result.substr(at + image.size()), stub.substr(at + image.size()));
    EXPECT_EQ(stub.substr(at, 4), std::string("\x28\x00\x00\x00", 4)); // a 40-byte header stood there
}
