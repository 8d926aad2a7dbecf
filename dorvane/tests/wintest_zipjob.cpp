// The whole road of Dorvane's packing job under Windows: the zip component configured by the job,
// run on a worker thread, writing a new self-extractor through our engine and stub; the result is
// run and what it extracts and starts is compared with the input folder.
#include "dorvane/app/ZipJob.h"

#include "dorvane/Res.h"
#include "zip/ZMMsgStr.h"
#include "zip/ZipMstr.h"

#include "tools/testfiles/TreeManifest.h"
#include "tools/testfiles/WinTestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace wintest;

AnsiString A(const std::wstring& w) { return WideToAnsi(std::u16string(w.begin(), w.end())); }

DWORD RunProgram(const std::wstring& exe, DWORD timeoutMs = 60000)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_TIMEOUT)
        TerminateProcess(pi.hProcess, 98);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

struct JobEvents {
    std::vector<int32_t> Percents;
    std::vector<std::pair<int32_t, AnsiString>> Messages;
    std::atomic<int> Checks{0};
    DWORD Thread = 0;
    bool WrongThread = false;
};

class PackJob : public ::testing::Test {
protected:
    std::wstring Base, Input, Output, Manifest;

    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        Base = std::wstring(temp) + L"dorvane-zipjob-" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(Base);
        CreateDirectoryW(Base.c_str(), nullptr);
        Input = Base + L"\\input";
        Output = Base + L"\\out\\packed.exe";
        Manifest = Base + L"\\manifest.txt";
        CreateDirectoryW(Input.c_str(), nullptr);
        CreateDirectoryW((Base + L"\\out").c_str(), nullptr);
        // Nested folders, an empty folder, a hidden file, a 0-byte file, a non-ASCII name,
        // an already compressed file that stays stored, and the program to run.
        CreateDirectoryW((Input + L"\\docs").c_str(), nullptr);
        CreateDirectoryW((Input + L"\\docs\\deep").c_str(), nullptr);
        CreateDirectoryW((Input + L"\\empty").c_str(), nullptr);
        std::string text;
        for (int i = 0; i < 4000; ++i)
            text += "line " + std::to_string(i) + " of the menu text\n";
        WriteAll(Input + L"\\docs\\readme.txt", text);
        WriteAll(Input + L"\\docs\\deep\\notes.txt", text.substr(0, 5000));
        WriteAll(Input + L"\\hidden.dat", "not for everyone");
        SetFileAttributesW((Input + L"\\hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN);
        WriteAll(Input + L"\\zero.bin", "");
        WriteAll(Input + L"\\caf\u00e9 menu.txt", "un caf\xc3\xa9");
        std::mt19937 rnd(7);
        std::string noise(300000, '\0');
        for (auto& c : noise)
            c = static_cast<char>(rnd());
        WriteAll(Input + L"\\picture.png", noise);
        CopyFileW(FromBuild(SFX_MANIFEST_EXE).c_str(), (Input + L"\\run me.exe").c_str(), FALSE);
    }

    void TearDown() override
    {
        SetCurrentDirectoryW(L"C:\\");
        if (!getenv("ZM_KEEP"))
            RemoveTree(Base);
    }

    // Dorvane's worker thread: configured on this thread in the input folder, run on another.
    std::unique_ptr<TZipJob> Configure(JobEvents& ev, const AnsiString& engineFolder)
    {
        SetCurrentDirectoryW(Input.c_str());
        TZipJobSettings settings;
        settings.EngineFolder = engineFolder;
        settings.CompLevel = 9;
        settings.OutputFile = A(Output);
        settings.Caption = WideToAnsi(SLoading);
        settings.RunFile = "\"run me.exe\" " + A(Manifest);
        auto job = std::make_unique<TZipJob>(settings);
        job->OnTotalProgress = [&ev](int32_t pc) {
            ev.WrongThread |= GetCurrentThreadId() != ev.Thread;
            ev.Percents.push_back(pc);
        };
        // The texts too: the job hands on only the codes.
        job->Component().SetOnMessage(
            [&ev](TCustomZipMaster*, int32_t code, const AnsiString& text) { ev.Messages.emplace_back(code, text); });
        return job;
    }

    int32_t RunOnThread(TZipJob& job, JobEvents& ev)
    {
        int32_t result = 0;
        std::thread t([&] {
            ev.Thread = GetCurrentThreadId();
            result = job.Run();
        });
        t.join();
        return result;
    }
};

const AnsiString EngineFolder() { return A(FromBuild(ENGINE_DIR)); }

TEST_F(PackJob, FolderBecomesARunningSelfExtractor)
{
    JobEvents ev;
    auto job = Configure(ev, EngineFolder());
    TZipMaster& z = job->Component();
    EXPECT_EQ(z.AddOptions, 131u);
    job->OnCheckTerminate = [&ev] {
        ++ev.Checks;
        return false;
    };
    const auto expected = testfiles::TreeOf(Input);
    const int32_t r = RunOnThread(*job, ev);

    EXPECT_EQ(r, 0);
    for (auto& m : ev.Messages)
        EXPECT_EQ(m.first, 0) << m.second;
    EXPECT_FALSE(ev.WrongThread);
    EXPECT_GT(ev.Checks.load(), 0);
    // Progress rises to 100, then the engine's end of batch and the re-read's each report 101.
    ASSERT_GE(ev.Percents.size(), 3u);
    const size_t n = ev.Percents.size();
    EXPECT_EQ(ev.Percents[n - 1], 101);
    EXPECT_EQ(ev.Percents[n - 2], 101);
    EXPECT_EQ(std::count(ev.Percents.begin(), ev.Percents.end(), 101), 2);
    for (size_t i = 1; i + 2 < n; ++i)
        EXPECT_LE(ev.Percents[i - 1], ev.Percents[i]);
    EXPECT_EQ(ev.Percents[n - 3], 100);
    EXPECT_TRUE(z.FSpecArgs.empty());

    // The re-read directory: every file and folder, stored where the suffix says so.
    std::map<AnsiString, uint16_t> methods;
    for (auto* e : z.DirEntries())
        methods[e->FileName] = e->ComprMethod();
    EXPECT_EQ(methods.at("picture.png"), 0);
    EXPECT_EQ(methods.at("docs\\readme.txt"), 8);
    EXPECT_EQ(methods.at("run me.exe"), 8); // programs are compressed
    EXPECT_EQ(methods.count("hidden.dat"), 1u);
    EXPECT_EQ(methods.count("zero.bin"), 1u);
    EXPECT_EQ(methods.count(A(L"caf\u00e9 menu.txt")), 1u);

    // Run it: the stub extracts into a passing folder and starts the program, which lists it.
    job.reset();
    RunProgram(Output);
    auto got = testfiles::ParseManifest(ReadAll(Manifest)).Tree;
    ASSERT_FALSE(got.empty()) << "the extracted program did not run";
    // Every folder and file arrives unchanged, the empty folder too: the engine stores an entry for a
    // folder with nothing under it although the packer asks for no separate folder entries.
    EXPECT_EQ(got, expected);
    EXPECT_EQ(expected.at("empty"), "D");
}

TEST_F(PackJob, EngineFailureReachesTheUserAsWhatItIs)
{
    // An existing archive that the engine can't read: its "damaged archive" code (3), never a code of
    // the component's own that only shares the number (10123, an exception in a handler).
    Output = Base + L"\\out\\damaged.zip";
    WriteAll(Output, std::string(200, 'x'));
    JobEvents ev;
    auto job = Configure(ev, EngineFolder());
    const int32_t r = RunOnThread(*job, ev);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(job->Component().ErrCode(), 3);
    ASSERT_FALSE(ev.Messages.empty());
    for (auto& m : ev.Messages)
        EXPECT_NE(m.first, 10123) << m.second;
    bool coded = false;
    for (auto& m : ev.Messages)
        coded |= (m.first & 0xFF) == 3 && m.second.find("end record") != AnsiString::npos;
    EXPECT_TRUE(coded);
    EXPECT_EQ(ReadAll(Output), std::string(200, 'x'));
}

TEST_F(PackJob, CancelFromTheTerminationCheck)
{
    JobEvents ev;
    auto job = Configure(ev, EngineFolder());
    job->OnCheckTerminate = [&ev] { return ++ev.Checks >= 5; };
    const int32_t r = RunOnThread(*job, ev);
    EXPECT_EQ(r, 10120);
    ASSERT_FALSE(ev.Messages.empty());
    bool cancelled = false;
    for (auto& m : ev.Messages)
        cancelled |= m.first == 10120 && m.second == MessageText(10120);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(std::count(ev.Percents.begin(), ev.Percents.end(), 100), 0);
    // Nothing that looks like a finished self-extractor is left.
    EXPECT_FALSE(Exists(Output));
}

TEST_F(PackJob, ThrowingHandlerStopsTheEngineAndIsReported)
{
    JobEvents ev;
    auto job = Configure(ev, EngineFolder());
    job->OnTotalProgress = [](int32_t pc) {
        if (pc > 10 && pc <= 100)
            throw EConvertError("handler broke");
    };
    const int32_t r = RunOnThread(*job, ev);
    EXPECT_NE(r, 0);
    ASSERT_FALSE(ev.Messages.empty());
    const auto& last = ev.Messages.back();
    EXPECT_EQ(last.first, r);
    EXPECT_NE(last.second.find(" #2 \"handler broke\""), AnsiString::npos) << last.second;
    EXPECT_FALSE(Exists(Output));
}

TEST_F(PackJob, EngineMissingOrOfTheWrongVersion)
{
    struct C {
        AnsiString Folder;
        int32_t Code;
    } cases[] = {{A(Base), 10650}, {A(FromBuild(FAKE_ENGINE_178)), 10651}, {A(FromBuild(FAKE_ENGINE_301)), 10651},
                 {A(FromBuild(FAKE_ENGINE_300)), -1}};
    for (auto& c : cases) {
        JobEvents ev;
        auto job = Configure(ev, c.Folder);
        const int32_t r = RunOnThread(*job, ev);
        if (c.Code > 0) {
            EXPECT_EQ(r, c.Code) << c.Folder;
            ASSERT_EQ(ev.Messages.size(), 1u) << c.Folder;
            EXPECT_EQ(ev.Messages[0].first, c.Code);
        } else {
            // Accepted, but its add fails: an error, never a success.
            EXPECT_NE(r, 0);
            EXPECT_EQ(r, 10122);
        }
        EXPECT_FALSE(Exists(Output)) << c.Folder;
    }
}

TEST_F(PackJob, SelfExtractorThatCannotBeWrittenStopsTheAdd)
{
    JobEvents ev;
    auto job = Configure(ev, EngineFolder());
    job->Component().SetSFXMessage(std::string(300, 'm')); // longer than a header allows
    const int32_t r = RunOnThread(*job, ev);
    EXPECT_EQ(r, 10805);
    ASSERT_EQ(ev.Messages.size(), 1u);
    EXPECT_EQ(ev.Messages[0].first, 10805);
    EXPECT_FALSE(Exists(Output));
}

TEST_F(PackJob, OffComponentAndReentry)
{
    JobEvents ev;
    auto job = Configure(ev, EngineFolder());
    TZipMaster& z = job->Component();
    z.Verbose = true;
    int32_t inner = 1;
    job->OnCheckTerminate = [&] {
        if (inner == 1) {
            inner = 0; // the refusal's own message runs this check again
            inner = z.AddFiles();
        }
        return false;
    };
    std::thread t([&] {
        EXPECT_EQ(z.AddFiles(), -255); // still off
        z.FSpecArgs = {"*.*"};
        EXPECT_EQ(job->Run(), 0);
    });
    t.join();
    EXPECT_EQ(inner, -255);
    bool reentry = false;
    for (auto& m : ev.Messages)
        reentry |= m.first == 0 && m.second == "Re-entry";
    EXPECT_TRUE(reentry);
    EXPECT_EQ(ev.Messages[0].first, -255);
    EXPECT_TRUE(Exists(Output));
}

} // namespace
