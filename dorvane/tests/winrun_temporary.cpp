// Dorvane.exe and its temporary self-extractor: what beside the output is a user's and stays, that
// nobody takes the temporary away while the job runs, nor reads it where the output is private, and
// what the user is told when the disk is full.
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

// Whenever the job is held by the cancel question, with the engine writing its archive, another program
// can neither delete nor rename the job's temporary self-extractor; the job then succeeds and its
// archive brings back exactly the input. (That the engine holds its archive at every call it makes,
// the new one after the rename too, the engine's own test shows at each call.)
TEST_F(DorvaneProgram, NobodyDeletesOrRenamesTheTemporaryWhileTheJobRuns)
{
    BigTree(In);
    ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\setup.exe").c_str(), FALSE));
    const std::wstring folder = Base + L"\\out", out = folder + L"\\big.exe", temp = folder + L"\\~qz1";
    CreateDirectoryW(folder.c_str(), nullptr);
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    ASSERT_TRUE(Click(d.Track));
    ASSERT_TRUE(PressKey(d.App.Main(), VK_END)); // level 9: a job that lasts
    ASSERT_TRUE(Click(d.Create));
    ASSERT_TRUE(WaitUntil([&] { return d.Working() && d.Percent() > 0; }, std::chrono::seconds(300)));
    // Held by the cancel question a few times while much of the work is ahead (so that the job is still
    // there to hold when the click comes), then left to finish.
    int held = 0;
    unsigned long long claimed = 0;
    for (int want = 20; want <= 80 && held < 4; want += 20) {
        ASSERT_TRUE(WaitUntil([&] { return d.Percent() >= want || !d.App.NoBox(); }, std::chrono::seconds(300)));
        const int percent = d.Percent();
        if (percent > want + 10 || !d.App.NoBox())
            continue; // too near its end, or ended: no click
        ASSERT_TRUE(Click(d.CancelButton()));
        TBox box = d.App.WaitBox();
        ASSERT_TRUE(box);
        ASSERT_EQ(Str(box.Text), Str(SCancelQuery));
        SCOPED_TRACE("held at " + std::to_string(percent) + "%");
        EXPECT_FALSE(DeleteFileW(temp.c_str()));
        EXPECT_TRUE(GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED)
            << GetLastError();
        EXPECT_FALSE(MoveFileW(temp.c_str(), (temp + L".taken").c_str()));
        EXPECT_TRUE(GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED)
            << GetLastError();
        // The engine writes into the very file the job claimed: no archive of its own beside it.
        if (!claimed)
            claimed = FileIdentity(temp);
        EXPECT_NE(claimed, 0u);
        EXPECT_EQ(FileIdentity(temp), claimed);
        EXPECT_FALSE(Exists(folder + L"\\~qz2"));
        ++held;
        ASSERT_TRUE(AnswerBox(box, IDNO));
    }
    TBox done = d.App.WaitBox(std::chrono::seconds(300));
    ASSERT_TRUE(done);
    EXPECT_GE(held, 2);
    EXPECT_EQ(Str(done.Text), Str(SDone));
    ASSERT_TRUE(AnswerBox(done, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
    EXPECT_FALSE(Exists(temp + L".taken"));
    EXPECT_EQ(FileIdentity(out), claimed) << "the output is the file the job claimed and the engine wrote";

    CheckExactOutput(out, Host + "/unpacked");
}

// An output that only its owner may read (mode 600) is replaced by a self-extractor that nobody else
// could read at any moment either: its temporary, watched from the Linux side all the while the job
// runs, and looked at while the job is held by the cancel question with content in it, never lets the
// group or others in; the output stays 600 and brings back the input. A new output gets what any new
// file in its folder gets.
TEST_F(DorvaneProgram, APrivateOutputIsNeverOpenToOthersWhileItIsWritten)
{
    BigTree(In);
    ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\setup.exe").c_str(), FALSE));
    const std::wstring folder = Base + L"\\out", out = folder + L"\\big.exe", temp = folder + L"\\~qz1";
    CreateDirectoryW(folder.c_str(), nullptr);
    const auto modeAndSize = [&](const std::wstring& file) {
        std::string output;
        EXPECT_EQ(RunHost("stat -c '%a %s' '" + HostOf(file) + "'", output, Host), 0) << output;
        unsigned mode = 0;
        long long size = -1;
        std::istringstream(output) >> std::oct >> mode >> std::dec >> size;
        return std::make_pair(mode, size);
    };
    WriteBytes(folder + L"\\plain.txt", "");
    const unsigned fresh = modeAndSize(folder + L"\\plain.txt").first;
    struct Case {
        const char* name;
        unsigned mode; // of the old output; 0: none there
    } cases[] = {{"an output of mode 600", 0600}, {"a new output", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        if (c.mode) {
            WriteBytes(out, "the user's old output");
            ASSERT_EQ(RunHost("chmod 600 '" + HostOf(out) + "'", output, Host), 0) << output;
        }
        // Every temporary beside the output with its mode and size, again and again until told to stop.
        const std::string log = Host + "/watch.log", stop = Host + "/watch.stop", stopped = Host + "/watch.done";
        DeleteFileW(WS(WindowsPath(Utf8ToWide(stop))).c_str());
        DeleteFileW(WS(WindowsPath(Utf8ToWide(stopped))).c_str());
        ASSERT_TRUE(StartHost("cd '" + HostOf(folder) + "' && while [ ! -e '" + stop +
                              "' ]; do stat -c '%n %a %s' ./~qz* 2>/dev/null; done > '" + log + "'; touch '" + stopped +
                              "'"));
        struct TStop {
            std::wstring Name;
            ~TStop() { CloseHandle(CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
        };
        {
            TStop watching{WS(WindowsPath(Utf8ToWide(stop)))};
            TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
            ASSERT_TRUE(Click(d.Track));
            ASSERT_TRUE(PressKey(d.App.Main(), VK_END)); // level 9: a job that lasts
            ASSERT_TRUE(Click(d.Create));
            if (c.mode) {
                TBox question = d.App.WaitBox();
                ASSERT_TRUE(question);
                EXPECT_EQ(Str(question.Text), Str(WideFormat(SOverwriteQuery, {US(out)})));
                ASSERT_TRUE(AnswerBox(question, IDYES));
            }
            WIN32_FILE_ATTRIBUTE_DATA data{};
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return d.Working() && d.Percent() > 0 &&
                           GetFileAttributesExW(temp.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow > 0;
                },
                std::chrono::seconds(300)));
            ASSERT_TRUE(Click(d.CancelButton()));
            TBox box = d.App.WaitBox();
            ASSERT_TRUE(box);
            ASSERT_EQ(Str(box.Text), Str(SCancelQuery));
            const auto [mode, size] = modeAndSize(temp);
            EXPECT_EQ(mode, c.mode ? c.mode : fresh) << std::oct << mode;
            EXPECT_GT(size, 0);
            ASSERT_TRUE(AnswerBox(box, IDNO));
            FinishesDone(d);
        }
        ASSERT_TRUE(WaitUntil([&] { return Exists(WS(WindowsPath(Utf8ToWide(stopped)))); }));
        std::istringstream seen(ReadAll(WS(WindowsPath(Utf8ToWide(log)))));
        std::string line, wrong;
        unsigned samples = 0, written = 0, open = 0;
        while (std::getline(seen, line)) {
            std::string name;
            unsigned mode = 0;
            long long size = 0;
            std::istringstream(line) >> name >> std::oct >> mode >> std::dec >> size;
            ++samples;
            written += size > 0;
            // A private one may pass through no access at all on its way to its owner's alone.
            if (c.mode ? (mode & 077) != 0 : mode != fresh) {
                if (wrong.empty())
                    wrong = line;
                ++open;
            }
        }
        EXPECT_EQ(open, 0u) << "of " << samples << " samples, the first: " << wrong;
        EXPECT_GT(written, 0u) << samples << " samples, none of a temporary with content";
        // Wine gives a file named .exe an execute bit wherever it has a read bit.
        EXPECT_EQ(modeAndSize(out).first & ~0111u, c.mode ? c.mode : fresh);
        CheckExactOutput(out, Host + "/unpacked-" + std::to_string(c.mode));
        DeleteFileW(out.c_str());
    }
}

// Another program deletes the job's temporary self-extractor and renames it to another name, every
// millisecond or so from before the job claims it until the job has ended: none of it ever gets
// through, the job succeeds and its archive brings back exactly the input. Three times, so that a job
// replaces an earlier one's output.
TEST_F(DorvaneProgram, AnotherProgramNeverTakesTheTemporaryAway)
{
    BigTree(In);
    ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\setup.exe").c_str(), FALSE));
    const std::wstring folder = Base + L"\\out", out = folder + L"\\big.exe", temp = folder + L"\\~qz1";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring stopName = L"dorvane-taker-" + std::to_wstring(GetCurrentProcessId());
    for (int job = 1; job <= 3; ++job) {
        SCOPED_TRACE("job " + std::to_string(job));
        HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
        ASSERT_TRUE(stop);
        std::wstring line = L"\"" + WS(ExePath(QU_DORVANE_TAKER)) + L"\" \"" + temp + L"\" " + stopName;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        struct TStop {
            HANDLE Event, Process;
            DWORD Taken = 0;
            // Ends the other program once the job has ended, and reads what it took.
            void Now()
            {
                if (!Process)
                    return;
                SetEvent(Event);
                WaitForSingleObject(Process, INFINITE);
                GetExitCodeProcess(Process, &Taken);
                CloseHandle(Process);
                CloseHandle(Event);
                Process = nullptr;
            }
            ~TStop() { Now(); }
        } taker{stop, pi.hProcess};
        {
            TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
            ASSERT_TRUE(Click(d.Track));
            ASSERT_TRUE(PressKey(d.App.Main(), VK_END)); // level 9: a job that lasts
            CreateAndSucceed(d, Exists(out) ? WideFormat(SOverwriteQuery, {US(out)}) : WideString());
        }
        taker.Now();
        EXPECT_EQ(taker.Taken, 0u) << "deletes and renames that got through";
        EXPECT_FALSE(Exists(temp + L".taken"));

        CheckExactOutput(out, Host + "/unpacked" + std::to_string(job));
    }
}

// The output on a disk that takes no more: the job fails, the box gives the system's reason after the
// failure message, and nothing of the job is left on that disk. The disk is a small file system of its
// own mounted for the test (as root). Empty, it takes the stub but not the archive; filled beforehand,
// it takes only a part of the stub, or nothing at all.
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
    const std::wstring disk = WS(WindowsPath(Utf8ToWide(mount))), out = disk + L"\\packed.exe";
    const std::wstring why = SystemText(ERROR_DISK_FULL);
    ASSERT_FALSE(why.empty());
    WIN32_FILE_ATTRIBUTE_DATA stub{};
    ASSERT_TRUE(GetFileAttributesExW(WS(ExePath(QU_DORVANE_STUB)).c_str(), GetFileExInfoStandard, &stub));
    const int64_t stubSize = stub.nFileSizeLow;

    struct TCase {
        const char* Name;
        int64_t Free; // bytes left free by a filler written first; -1: no filler
    };
    const TCase cases[] = {{"empty: the stub fits, the archive doesn't", -1},
                           {"a third of the stub free", stubSize / 3}, // a write that stops short
                           {"nothing free", 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Free >= 0) {
            ASSERT_EQ(RunHost("cd '" + mount + "' && rm -f filler && (dd if=/dev/zero of=filler bs=64k; truncate -s -" +
                                  std::to_string(c.Free) + " filler)",
                              output, Host),
                      0)
                << output;
            ASSERT_EQ(RunHost("stat -f -c '%a %S' '" + mount + "'", output, Host), 0) << output;
            std::istringstream blocks(output);
            int64_t count = -1, size = 0;
            blocks >> count >> size;
            ASSERT_GE(count, 0) << output;
            ASSERT_LT(count * size, stubSize / 2) << "the disk takes the stub";
        }
        const auto before = testfiles::TreeOf(disk);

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
        EXPECT_EQ(testfiles::TreeOf(disk), before); // no output, no temporary, whole or cut
    }
}
