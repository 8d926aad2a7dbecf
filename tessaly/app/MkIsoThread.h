// The worker thread of one Tessaly job: runs mkisofs with its standard error on a pipe, sends
// every output line to the form's log and the percentage of progress lines to the form.
#pragma once

#include "tessaly/ConsoleApp.h"

#include "ui/Threads.h"

#include <functional>

class TMkIsoThread : public TThread {
public:
    TMkIsoThread() : TThread(true) {}

    // Set by the form before the thread starts.
    WideString FMkIsoFile;
    WideString FInputFolder;
    WideString FOutputFile;
    WideString FVolumeLabel; // an empty one becomes the start time's label
    int32_t FExitCode = 0;
    // Run on the window thread, one call per line and per progress line.
    std::function<void(const WideString& line)> OnLog;
    std::function<void(int32_t percent)> OnProgress;

    // Ends the tool with exitCode: at once while it runs; asked before it has started, the tool
    // never runs and the job ends with exitCode all the same. Once the runner has let go of the
    // tool's handle nothing happens.
    bool EndTool(uint32_t exitCode) { return FProcess.Terminate(exitCode); }
    // True when the job ended with an error instead of an exit code: the tool could not be
    // started (the log then holds its path and the system's reason), or handling its lines failed
    // (the tool was ended first).
    bool EndedWithError() const { return static_cast<bool>(FatalException); }

protected:
    void Execute() override;

private:
    void ConsoleLine(TProcessHandle process, const AnsiString& line);
    void SyncAddLog();
    void SyncProgress();
    int32_t FPercent = 0;
    WideString FLine;
    TProcessSlot FProcess;
    char FDecimalSeparator = '.';
    bool FToolStarted = false; // a line has come from the tool
};
