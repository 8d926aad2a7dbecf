// Runs a console program without a window, one of its output streams on a pipe, and hands
// every line it writes to a callback while it runs. The program gets its command line wide, so
// every value reaches it exactly; its output lines stay bytes of the system code page.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// A process handle as the system gives it (HANDLE).
using TProcessHandle = void*;

// Receives the running program's process handle and one line (ANSI, the system code page).
using TConsoleLineEvent = std::function<void(TProcessHandle process, const AnsiString& line)>;
// Any list with add, count and replace-item operations will do; this one is ours.
using TConsoleLines = std::vector<AnsiString>;

// Where the runner hands out the process handle. Another thread may end the program through it
// while the runner reads; the runner takes the handle back under the lock before it closes it,
// so an end request never meets a closed (or already reused) handle. A stop asked before the
// program is there is kept: the program is then never started, or ended before it runs.
class TProcessSlot {
public:
    // Holds the started program. When a stop came first, it holds nothing and returns the stop's
    // exit code: the caller ends the program at once.
    std::optional<uint32_t> Set(TProcessHandle handle);
    // Empties the slot and returns what it held.
    TProcessHandle Take();
    TProcessHandle Current() const;
    // The exit code of the first stop asked, if any.
    std::optional<uint32_t> Stop() const;
    // Ends the program with exitCode while the slot holds it; before then the stop is kept for it.
    // The first stop's code counts. False when no program was ended now.
    bool Terminate(uint32_t exitCode);
    // Ends the program with exitCode and empties the slot under one lock; returns what it held.
    TProcessHandle TerminateAndTake(uint32_t exitCode);

private:
    mutable std::mutex FLock;
    TProcessHandle FHandle = nullptr;
    std::optional<uint32_t> FStop;
};

// Cuts output into lines as it arrives: CR and LF each end a line; a line that reaches 256
// characters is flushed as a piece; a NUL ends the line's text (the rest up to the line end is
// dropped). With a list, each line end adds an item, while the flush that follows a forced piece
// (up to the next line end) replaces the last item instead.
class TLineCutter {
public:
    static constexpr int MaxLine = 256;
    TLineCutter(TConsoleLines* lines, TConsoleLineEvent onLine, TProcessHandle process)
        : FLines(lines), FOnLine(std::move(onLine)), FProcess(process)
    {
    }
    void Feed(const char* data, size_t count);
    // The text after the last line end (often nothing) at the end of the output.
    void Finish() { FlushLine(); }

private:
    void FlushLine();
    TConsoleLines* FLines;
    TConsoleLineEvent FOnLine;
    TProcessHandle FProcess;
    char FBuffer[MaxLine + 1] = {};
    int FLength = 0;
    bool FNewLine = true;
};

// Exit code of a program the runner ends because its line handling failed.
constexpr uint32_t LineHandlingFailedCode = 1;

// Starts FileName with Params (the command line is the quoted path, a blank and Params), the
// pipe on its standard error (UseStdErr) or standard output, and returns its exit code once the
// output has ended (after at most 5000 ms more for the process; STILL_ACTIVE, 259, if it runs on).
// The process handle is in ProcessHandle from the start until just before the return. A stop
// asked through ProcessHandle before then ends the run with the stop's code: the program is not
// started, or ended before it runs, and no line is delivered. A pipe or process that cannot be
// made raises EOSError, and nothing is delivered. An exception of the callback or the list ends
// the program (and waits for its end) before it reaches the caller.
int32_t RunConsoleApp(const WideString& FileName, const WideString& Params, TConsoleLines* Lines,
                      const TConsoleLineEvent& OnLine, TProcessSlot& ProcessHandle, bool UseStdErr);

// The system's text of an error with its first insert ("%1", with or without a "!...!" format)
// filled with value, each time it occurs; other inserts stay as they are, and a "%%" is no insert.
WideString FillPathInsert(std::u16string_view text, std::u16string_view value);

// Why FileName could not be started, as the system words the error code: "System Error.  Code:
// <n>." and the system's text on the next line, its insert ("%1") filled with FileName.
WideString StartErrorText(uint32_t code, const WideString& FileName);
