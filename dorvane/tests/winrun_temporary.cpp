// Dorvane.exe and its temporary self-extractor: what beside the output is a user's and stays, that
// nobody takes the temporary away while the job runs, and what the user is told when the disk is full.
#include "dorvane/tests/DorvaneProgram.h"

namespace {

using namespace dorvanetest;

// The system's text for an error, as a box shows it (without its line end and closing full stop).
std::wstring SystemText(DWORD error)
{
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512, nullptr);
    std::wstring why = text;
    while (!why.empty() && (why.back() == L'\n' || why.back() == L'\r' || why.back() == L' ' || why.back() == L'.'))
        why.pop_back();
    return why;
}

// The input tree with every file's content, as the self-extractor would bring it back.
std::map<std::string, std::string> Contents(const std::wstring& folder, const std::string& prefix = {})
{
    std::map<std::string, std::string> files;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return files;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::string rel = prefix + Str(US(name));
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            files.merge(Contents(folder + L"\\" + name, rel + "/"));
        else
            files[rel] = ReadAll(folder + L"\\" + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return files;
}

} // namespace

// Beside the output, a user's self-extractor that was signed after it was made (the signature stands
// behind the archive) and a whole one followed by 1,008 bytes of something else are the user's: the
// job keeps both as they are and packs neither; the self-extractor itself finds the archive in each.
TEST_F(DorvaneProgram, SignedSelfExtractorsAndOnesWithBytesBehindStayBesideTheOutput)
{
    SmallTree();
    const std::wstring first = Base + L"\\first.exe", out = In + L"\\packed.exe";
    {
        TDorvane d(u"\"" + US(In) + u"\" \"" + US(first) + u"\" setup.exe");
        CreateAndSucceed(d);
    }
    std::string output;
    ASSERT_EQ(RunHost("cd '" + Host + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                      "-subj /CN=Quentara-test -days 2 && osslsigncode sign -certs cert.pem -key key.pem "
                      "-in first.exe -out signed.exe && osslsigncode verify -CAfile cert.pem signed.exe",
                      output, Host),
              0)
        << output;
    const std::string whole = ReadAll(first), signedOne = ReadAll(Base + L"\\signed.exe");
    ASSERT_GT(signedOne.size(), whole.size());
    const std::string trailing = whole + Noise(1008, 5);
    const auto own = testfiles::TreeOf(In);
    WriteBytes(In + L"\\~qz1", signedOne);
    WriteBytes(In + L"\\~qz2", trailing);
    for (const wchar_t* kept : {L"~qz1", L"~qz2"})
        EXPECT_EQ(RunHost("unzip -tq '" + HostOf(In) + "/" + Str(US(kept)) + "'", output, Host) & ~1, 0)
            << Str(US(kept)) << ": " << output; // 1: a warning of the bytes in front or behind

    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    CreateAndSucceed(d);
    CheckWithOutsideTools(out);
    EXPECT_EQ(FilesOf(Entries(out)), FilesOf(own));
    EXPECT_TRUE(ReadAll(In + L"\\~qz1") == signedOne) << "the signed self-extractor changed";
    EXPECT_TRUE(ReadAll(In + L"\\~qz2") == trailing) << "the one with bytes behind changed";
    // Each still extracts and runs the program inside.
    for (const wchar_t* kept : {L"~qz1", L"~qz2"}) {
        const std::wstring copy = Base + L"\\" + kept + L".exe";
        ASSERT_TRUE(CopyFileW((In + L"\\" + kept).c_str(), copy.c_str(), FALSE));
        DeleteFileW(Probe.c_str());
        EXPECT_EQ(RunSelfExtractor(copy), 42) << Str(US(kept));
    }
}

// Another program deletes and renames the job's temporary files again and again, from before the
// claim until the job has ended: the system lets none of it through, the job succeeds, and its
// archive brings back exactly the input.
TEST_F(DorvaneProgram, NobodyDeletesOrRenamesTheTemporaryWhileTheJobRuns)
{
    BigTree(In);
    ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\setup.exe").c_str(), FALSE));
    const std::wstring folder = Base + L"\\out", out = folder + L"\\big.exe";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring stopName = L"Local\\DorvaneGrabberStop." + std::to_wstring(GetCurrentProcessId());
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    ASSERT_TRUE(stop);
    const std::wstring result = Base + L"\\grabbed.txt";
    TProgram grabber(ExePath(QU_DORVANE_GRABBER), US(L"\"" + stopName + L"\" \"" + result + L"\" \"" + folder +
                                                     L"\\~qz1\" \"" + folder + L"\\~qz2\""));
    ASSERT_TRUE(grabber.Started());

    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    ASSERT_TRUE(Click(d.Track));
    ASSERT_TRUE(PressKey(d.App.Main(), VK_END)); // level 9: a job that lasts
    CreateAndSucceed(d);
    SetEvent(stop);
    EXPECT_EQ(grabber.WaitExit(std::chrono::seconds(60)), 0);
    CloseHandle(stop);
    const std::string grabbed = ReadAll(result);
    EXPECT_NE(grabbed.find("deleted 0\n"), std::string::npos) << grabbed;
    EXPECT_NE(grabbed.find("renamed 0\n"), std::string::npos) << grabbed;
    EXPECT_EQ(grabbed.find("refused 0\n"), std::string::npos) << "never met the file held: " << grabbed;

    CheckWithOutsideTools(out);
    std::string output;
    const std::string unpacked = Host + "/unpacked";
    ASSERT_EQ(RunHost("unzip -q '" + HostOf(out) + "' -d '" + unpacked + "' && diff -r '" + HostOf(In) + "' '" +
                      unpacked + "'",
                      output, Host),
              0)
        << output;
    EXPECT_TRUE(TempsBeside(out).empty());
}

// The output on a disk that takes the stub but not the archive: the job fails, the box gives the
// system's reason after the failure message, and nothing is left behind. The disk is a small file
// system of its own mounted for the test (as root).
TEST_F(DorvaneProgram, AFullDiskSaysSo)
{
    WriteBytes(In + L"\\setup.exe", "MZ");
    WriteBytes(In + L"\\noise.bin", Noise(3 << 20, 6)); // more than the disk takes, even packed
    const std::string mount = Host + "/small";
    std::string output;
    ASSERT_EQ(RunHost("mkdir -p '" + mount + "' && (mount -t tmpfs -o size=1m tmpfs '" + mount +
                          "' || (truncate -s 1M '" + Host + "/small.img' && mkfs.ext2 -q '" + Host +
                          "/small.img' && mount -o loop '" + Host + "/small.img' '" + mount + "'))",
                      output, Host),
              0)
        << output;
    struct TUnmount {
        std::function<void()> Do;
        ~TUnmount() { Do(); }
    } unmount{[&] { RunHost("umount '" + mount + "'", output, Host); }};
    const std::wstring out = WS(WindowsPath(Utf8ToWide(mount))) + L"\\packed.exe";
    const std::wstring why = SystemText(ERROR_DISK_FULL);
    ASSERT_FALSE(why.empty());

    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    ASSERT_TRUE(Click(d.Create));
    TBox box = d.App.WaitBox(std::chrono::seconds(120));
    ASSERT_TRUE(box);
    const std::string text = Str(box.Text);
    EXPECT_EQ(text.rfind(Str(SFailed) + "\r\n\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(Str(US(why))), std::string::npos) << text << " / " << Str(US(why));
    EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
    EXPECT_FALSE(Exists(out));
    EXPECT_TRUE(TempsBeside(out).empty());
}
