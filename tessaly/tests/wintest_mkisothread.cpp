// The worker thread on a stand-in for mkisofs (our console helper): log entries, progress read
// with a "." and the user's decimal separator, the exit code, a tool that cannot start, the label
// made at start.
#include "tessaly/app/MkIsoThread.h"

#include "tessaly/MkIsoJob.h"
#include "tessaly/tests/DecimalSeparator.h"

#include "rtl/Platform.h"

#include "tools/testfiles/WinTestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

namespace {

WideString WinPath(const char* linuxPath)
{
    const std::wstring path = wintest::FromBuild(linuxPath);
    return WideString(path.begin(), path.end());
}

// A folder with the helper as mkisofs.exe and its script.
WideString StandIn(const std::string& name, const std::string& script)
{
    const WideString folder = WinPath(QU_BINARY_DIR) + u"\\tessaly\\thread-work\\" + Utf8ToWide(name) + u"\\";
    CreateDirectoryW(W(WinPath(QU_BINARY_DIR) + u"\\tessaly\\thread-work"), nullptr);
    CreateDirectoryW(W(folder), nullptr);
    EXPECT_TRUE(CopyFileW(W(WinPath(QU_CONHELPER)), W(folder + u"mkisofs.exe"), FALSE));
    HANDLE f = CreateFileW(W(folder + u"stand-in.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
    CloseHandle(f);
    return folder;
}

struct TJob {
    std::vector<AnsiString> log;
    std::vector<int32_t> progress;
    int32_t exitCode = -1;
    bool startFailed = false;
    WideString label;
};

// stopFirst: the job is cancelled before its thread runs, as a cancel can come before the tool
// has started.
TJob RunJob(const WideString& tool, const WideString& label, bool stopFirst = false)
{
    TJob job;
    auto thread = std::make_unique<TMkIsoThread>();
    if (stopFirst) {
        EXPECT_FALSE(thread->EndTool(MkIsoCancelCode)) << "nothing to end yet";
    }
    thread->FMkIsoFile = tool;
    thread->FInputFolder = u"C:\\in";
    thread->FOutputFile = u"C:\\out.iso";
    thread->FVolumeLabel = label;
    thread->OnLog = [&](const WideString& line) { job.log.push_back(WideToUtf8(line)); };
    thread->OnProgress = [&](int32_t percent) { job.progress.push_back(percent); };
    thread->Start();
    thread->WaitFor();
    job.exitCode = thread->FExitCode;
    job.startFailed = thread->EndedWithError();
    job.label = thread->FVolumeLabel;
    return job;
}

const char* const Lines = "err 2031322e33342520646f6e650a"   // " 12.34% done"
                          "5761726e696e673a206e6f2070657263656e740a" // "Warning: no percent"
                          "3132252020646f6e650a"                     // "12%  done"
                          "203235302520646f6e650a"                   // " 250% done"
                          "2d35250a"                                  // "-5%"
                          "2031322c343025 exit 3";                   // " 12,40%" without a line end

} // namespace

TEST(MkIsoThread, EveryLineLoggedProgressReadWithAPointAndTheUsersSeparator)
{
    const WideString tool = StandIn("lines", Lines) + u"mkisofs.exe";
    const std::vector<AnsiString> log = {" 12.34% done", "Warning: no percent", "12%  done", " 250% done", "-5%",
                                         " 12,40%"};
    struct Case {
        const char* separator;
        std::vector<int32_t> progress;
    };
    const Case cases[] = {
        {".", {12, 12, 250, -5}},
        {",", {12, 12, 250, -5, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("decimal separator ") + c.separator);
        TDecimalSeparator separator(c.separator);
        const TJob job = RunJob(tool, u"L");
        EXPECT_EQ(job.log, log);
        EXPECT_EQ(job.progress, c.progress);
        EXPECT_EQ(job.exitCode, 3);
        EXPECT_FALSE(job.startFailed);
    }
}

TEST(MkIsoThread, AToolThatCannotStartFailsTheJobWithItsPathAndTheReasonLogged)
{
    const TJob job = RunJob(u"Z:\\no\\such\\mkisofs.exe", u"L");
    EXPECT_TRUE(job.startFailed);
    ASSERT_EQ(job.log.size(), 3u);
    EXPECT_EQ(job.log[0], "Unable to start 'Z:\\no\\such\\mkisofs.exe'.");
    EXPECT_EQ(job.log[1].rfind("System Error.  Code: ", 0), 0u) << job.log[1];
    EXPECT_FALSE(job.log[2].empty()) << "the system's text for the code";
    EXPECT_TRUE(job.progress.empty());

    // A file that is no program: the system's text names it.
    const WideString folder = StandIn("not-a-program", "exit 0");
    const WideString tool = folder + u"mkisofs.exe";
    HANDLE f = CreateFileW(W(tool), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, "text", 4, &written, nullptr);
    CloseHandle(f);
    const TJob bad = RunJob(tool, u"L");
    EXPECT_TRUE(bad.startFailed);
    ASSERT_EQ(bad.log.size(), 3u);
    EXPECT_EQ(bad.log[1], "System Error.  Code: 193.");
    EXPECT_NE(bad.log[2].find(WideToUtf8(tool)), std::string::npos) << bad.log[2];
    EXPECT_EQ(bad.log[2].find("%1"), std::string::npos) << bad.log[2];
}

// A cancel that comes before the tool has started is kept: the tool never runs, and the job ends
// cancelled (the form then shows nothing) instead of waiting for a tool that would never end.
TEST(MkIsoThread, ACancelBeforeTheToolStartsIsKept)
{
    const WideString folder = StandIn("cancel-first", "hold Z:\\never\\there progress 1 20");
    DeleteFileW(W(folder + u"args.txt"));
    const TJob job = RunJob(folder + u"mkisofs.exe", u"L", true);
    EXPECT_EQ(static_cast<uint32_t>(job.exitCode), MkIsoCancelCode);
    EXPECT_FALSE(job.startFailed);
    EXPECT_TRUE(job.log.empty());
    EXPECT_EQ(GetFileAttributesW(W(folder + u"args.txt")), INVALID_FILE_ATTRIBUTES) << "the tool ran";
}

TEST(MkIsoThread, AnEmptyLabelBecomesTheStartTimeInTheThreadsField)
{
    const WideString folder = StandIn("label", "exit 0");
    SYSTEMTIME before;
    GetLocalTime(&before);
    const TJob job = RunJob(folder + u"mkisofs.exe", u"");
    EXPECT_EQ(job.exitCode, 0);
    ASSERT_EQ(job.label.size(), 10u);
    char expected[16];
    snprintf(expected, sizeof expected, "%02d%02d%02d", before.wYear % 100, before.wMonth, before.wDay);
    EXPECT_EQ(WideToUtf8(job.label.substr(0, 6)), expected);
    for (char16_t c : job.label)
        EXPECT_TRUE(c >= u'0' && c <= u'9');
}
