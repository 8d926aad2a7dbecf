// The runner on a console program of our own that writes given bytes and exits with a given code.
#include "tessaly/ConsoleApp.h"

#include "rtl/OSError.h"
#include "rtl/Platform.h"
#include "tessaly/MkIsoJob.h"

#include "tools/testfiles/WinTestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

WideString WinPath(const char* linuxPath)
{
    const std::wstring path = wintest::FromBuild(linuxPath);
    return WideString(path.begin(), path.end());
}

const WideString Helper = WinPath(QU_CONHELPER);

AnsiString Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    AnsiString out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct TRun {
    int32_t exitCode = -1;
    std::vector<AnsiString> calls;
    TConsoleLines list;
    bool handleOutBeforeFirstLine = true;
};

TRun RunHelper(const AnsiString& params, bool useStdErr, bool withList)
{
    TRun run;
    TProcessSlot slot;
    run.exitCode = RunConsoleApp(
        Helper, AsciiToWide(params), withList ? &run.list : nullptr,
        [&](TProcessHandle process, const AnsiString& line) {
            if (!process || slot.Current() != process)
                run.handleOutBeforeFirstLine = false;
            run.calls.push_back(line);
        },
        slot, useStdErr);
    EXPECT_EQ(slot.Current(), nullptr) << "the handle is taken back before it is closed";
    return run;
}

} // namespace

TEST(RunConsoleApp, EdgeCasesOnEitherStream)
{
    const std::string x300(300, 'x');
    const std::string y600 = std::string(256, 'a') + std::string(256, 'b') + std::string(88, 'c');
    struct Case {
        const char* name;
        std::string output;
        int exitCode;
        std::vector<AnsiString> calls;
        std::vector<AnsiString> list;
    };
    const Case cases[] = {
        {"CR LF pairs", "a\r\nb\r\n", 0, {"a", "", "b", "", ""}, {"a", "", "b", "", ""}},
        {"no final line end", "a\nb", 3, {"a", "b"}, {"a", "b"}},
        {"nothing written", "", 7, {""}, {""}},
        {"300 characters", x300 + "\n", 0, {x300.substr(0, 256), x300.substr(256), ""}, {x300.substr(256), ""}},
        {"600 characters",
         y600 + "\n",
         1,
         {y600.substr(0, 256), y600.substr(256, 256), y600.substr(512), ""},
         {y600.substr(0, 256), y600.substr(512), ""}},
        {"NUL inside a line", std::string("ab\0cd\nef\n", 9), 0, {"ab", "ef", ""}, {"ab", "ef", ""}},
    };
    for (const Case& c : cases)
        for (bool useStdErr : {true, false})
            for (bool withList : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (useStdErr ? ", standard error" : ", standard output") +
                             (withList ? ", with a list" : ""));
                const AnsiString params = AnsiString(useStdErr ? "err \"" : "out \"") + Hex(c.output) + "\" exit " +
                                          std::to_string(c.exitCode);
                const TRun run = RunHelper(params, useStdErr, withList);
                EXPECT_EQ(run.exitCode, c.exitCode);
                EXPECT_EQ(run.calls, c.calls);
                if (withList) {
                    EXPECT_EQ(run.list, c.list);
                }
                EXPECT_TRUE(run.handleOutBeforeFirstLine);
            }
}

TEST(RunConsoleApp, OnlyTheCapturedStreamIsThePipe)
{
    // Both streams get the same words; only the captured one can carry them.
    const TRun err = RunHelper("out " + Hex("to-out\n") + " err " + Hex("to-err\n") + " handles", true, false);
    EXPECT_EQ(err.calls, (std::vector<AnsiString>{"to-err", "pipes: in=0 out=0 err=1", ""}));
    const TRun out = RunHelper("out " + Hex("to-out\n") + " err " + Hex("to-err\n") + " handles", false, false);
    EXPECT_EQ(out.calls, (std::vector<AnsiString>{"to-out", "pipes: in=0 out=1 err=0", ""}));
}

TEST(RunConsoleApp, AMissingProgramRaisesTheSystemErrorAndDeliversNothing)
{
    TProcessSlot slot;
    int calls = 0;
    try {
        RunConsoleApp(
            u"Z:\\no\\such\\folder\\missing.exe", u"x", nullptr, [&](TProcessHandle, const AnsiString&) { ++calls; },
            slot, true);
        FAIL() << "no error raised";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.ErrorCode == ERROR_FILE_NOT_FOUND || e.ErrorCode == ERROR_PATH_NOT_FOUND) << e.ErrorCode;
        EXPECT_NE(e.Message().find("System Error.  Code: "), AnsiString::npos) << e.Message();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(slot.Current(), nullptr);
}

TEST(RunConsoleApp, EndedFromAnotherThreadWhileItReads)
{
    // The program goes on until ended; another thread ends it through the handed-out handle.
    TProcessSlot slot;
    std::atomic<int> lines{0};
    HANDLE reading = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread canceller([&] {
        // Three lines: the program runs and its output is being read. A run that never gets there
        // fails, and is ended all the same.
        EXPECT_EQ(WaitForSingleObject(reading, 60000), WAIT_OBJECT_0) << "lines read: " << lines;
        EXPECT_TRUE(slot.Terminate(MkIsoCancelCode));
    });
    const int32_t code = RunConsoleApp(
        Helper, u"hold Z:\\never\\there progress 1 20", nullptr,
        [&](TProcessHandle, const AnsiString&) {
            if (++lines == 3)
                SetEvent(reading);
        },
        slot, true);
    canceller.join();
    CloseHandle(reading);
    EXPECT_EQ(static_cast<uint32_t>(code), MkIsoCancelCode);
    // Afterwards the slot is empty: a late cancel does nothing.
    EXPECT_FALSE(slot.Terminate(MkIsoCancelCode));
}

TEST(RunConsoleApp, AnExceptionOfTheCallbackEndsTheProgramThenReachesTheCaller)
{
    // The program would write on until ended; the callback fails at its first line.
    TProcessSlot slot;
    HANDLE program = nullptr;
    EXPECT_THROW(RunConsoleApp(
                     Helper, u"err " + AsciiToWide(Hex("a\nb\n")) + u" hold Z:\\never\\there progress 1 20", nullptr,
                     [&](TProcessHandle process, const AnsiString&) {
                         DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &program, 0, FALSE,
                                         DUPLICATE_SAME_ACCESS);
                         throw Exception("stop");
                     },
                     slot, true),
                 Exception);
    EXPECT_EQ(slot.Current(), nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(WaitForSingleObject(program, 0), WAIT_OBJECT_0) << "the program still runs";
    DWORD code = 0;
    GetExitCodeProcess(program, &code);
    EXPECT_EQ(code, LineHandlingFailedCode);
    TerminateProcess(program, 0);
    CloseHandle(program);
}

// What the program got, one value per line: as CommandLineToArgvW splits its command line (file)
// and as its C run-time library does (file.crt).
std::pair<std::string, std::string> ReceivedArgs(const WideString& file)
{
    auto read = [](const WideString& name) {
        const std::string bytes = wintest::ReadAll(std::wstring(name.begin(), name.end()));
        DeleteFileW(reinterpret_cast<const wchar_t*>(name.c_str()));
        return bytes;
    };
    return {read(file), read(file + u".crt")};
}

TEST(RunConsoleApp, TheCommandLineReachesTheProgramExactly)
{
    // Characters that the code page would turn into a quote, a slash or a plain letter, a yen
    // sign it keeps, and one it lacks; backslashes in front of a quote and at the end, and nothing.
    const WideString file = WinPath(QU_BINARY_DIR) + u"\\tessaly\\runner-args.txt";
    const std::vector<WideString> values = {u"A\uFF02 -V \uFF02B",
                                            u"x\u2215..\u2215y",
                                            u"\u00A5 \u0141\u00F3d\u017A",
                                            u"\u8CC7\u6599",
                                            u"-o",
                                            u"a\\\"b",
                                            u"a\\\\\"b\\",
                                            u"trail\\\\",
                                            u"\\",
                                            u"",
                                            u"\"",
                                            u"C:\\a b\\",
                                            u""};
    WideString params = u"args " + QuoteArgument(file);
    for (const WideString& value : values)
        params += u" " + QuoteArgument(value);
    TProcessSlot slot;
    EXPECT_EQ(RunConsoleApp(Helper, params, nullptr, nullptr, slot, true), 0);
    std::string expected = "args\n" + WideToUtf8(file) + "\n";
    for (const WideString& value : values)
        expected += WideToUtf8(value) + "\n";
    const auto [split, crt] = ReceivedArgs(file);
    EXPECT_EQ(split, expected) << "as CommandLineToArgvW splits it";
    EXPECT_EQ(crt, expected) << "as the C run-time library splits it";
}

// A stop asked before the program has started is kept: the run ends with the stop's code, and a
// program that would never end by itself does not hold it.
TEST(RunConsoleApp, AStopAskedBeforeTheStartEndsTheRun)
{
    const WideString file = WinPath(QU_BINARY_DIR) + u"\\tessaly\\stopped-args.txt";
    const WideString hold = WinPath(QU_BINARY_DIR) + u"\\tessaly\\stopped-release";
    DeleteFileW(reinterpret_cast<const wchar_t*>(file.c_str()));
    DeleteFileW(reinterpret_cast<const wchar_t*>(hold.c_str()));
    const WideString params = u"args " + QuoteArgument(file) + u" hold " + QuoteArgument(hold) + u" progress 1 20";
    // A run that hangs fails instead: the program is let go after a while, and ends with 0.
    auto release = [&] {
        CloseHandle(CreateFileW(reinterpret_cast<const wchar_t*>(hold.c_str()), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, 0, nullptr));
    };

    // Asked before the run: the program never runs, no line comes.
    {
        TProcessSlot slot;
        EXPECT_FALSE(slot.Terminate(MkIsoCancelCode)) << "nothing to end yet";
        int lines = 0;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread watchdog([&] {
            if (WaitForSingleObject(done, 60000) != WAIT_OBJECT_0)
                release();
        });
        const int32_t code = RunConsoleApp(
            Helper, params, nullptr, [&](TProcessHandle, const AnsiString&) { ++lines; }, slot, true);
        SetEvent(done);
        watchdog.join();
        CloseHandle(done);
        EXPECT_EQ(static_cast<uint32_t>(code), MkIsoCancelCode);
        EXPECT_EQ(lines, 0);
        EXPECT_EQ(GetFileAttributesW(reinterpret_cast<const wchar_t*>(file.c_str())), INVALID_FILE_ATTRIBUTES)
            << "the program ran";
        EXPECT_EQ(slot.Current(), nullptr);
    }

    // Asked from another thread while the run starts, before, during or after the start: every
    // run ends with the stop's code.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TProcessSlot slot;
        std::atomic<bool> go{false};
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread stopper([&] {
            while (!go)
                std::this_thread::yield();
            for (int k = 0; k < round * 200; ++k)
                std::this_thread::yield();
            slot.Terminate(MkIsoCancelCode);
            if (WaitForSingleObject(done, 60000) != WAIT_OBJECT_0)
                release();
        });
        go = true;
        const int32_t code = RunConsoleApp(Helper, params, nullptr, nullptr, slot, true);
        SetEvent(done);
        stopper.join();
        CloseHandle(done);
        EXPECT_EQ(static_cast<uint32_t>(code), MkIsoCancelCode);
        EXPECT_EQ(slot.Current(), nullptr);
    }
    for (const WideString& name : {file, file + u".crt", hold})
        DeleteFileW(reinterpret_cast<const wchar_t*>(name.c_str()));
}

// The system's text for a program that can't be started names that program where the text has
// its insert.
TEST(RunConsoleApp, AProgramThatCannotStartIsNamedInTheSystemsText)
{
    const WideString notAProgram = WinPath(QU_BINARY_DIR) + u"\\tessaly\\not a program.exe";
    HANDLE f = CreateFileW(reinterpret_cast<const wchar_t*>(notAProgram.c_str()), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "text", 4, &written, nullptr);
    CloseHandle(f);
    TProcessSlot slot;
    uint32_t error = 0;
    try {
        RunConsoleApp(notAProgram, u"x", nullptr, nullptr, slot, true);
        FAIL() << "no error raised";
    } catch (const EOSError& e) {
        error = e.ErrorCode;
    }
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_BAD_EXE_FORMAT));
    const std::string text = WideToUtf8(StartErrorText(error, notAProgram));
    EXPECT_EQ(text.rfind("System Error.  Code: 193.\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(WideToUtf8(notAProgram)), std::string::npos) << text;
    EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    // Without an insert the text stays the system's.
    EXPECT_EQ(StartErrorText(ERROR_FILE_NOT_FOUND, notAProgram).find(notAProgram), WideString::npos);
}
