#include "tessaly/app/MkIsoThread.h"

#include "tessaly/MkIsoJob.h"

#include "rtl/OSError.h"
#include "rtl/Platform.h"

namespace {

// The user's decimal separator, as the run-time library reads it at start.
char UserDecimalSeparator()
{
    char text[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, sizeof text) > 0 && text[0])
        return text[0];
    return '.';
}

} // namespace

void TMkIsoThread::Execute()
{
    FDecimalSeparator = UserDecimalSeparator();
    if (FVolumeLabel.empty()) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        FVolumeLabel = DateTimeLabel(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
    }
    try {
        FExitCode = RunConsoleApp(
            FMkIsoFile, MkIsoParameters(FVolumeLabel, FOutputFile, FInputFolder), nullptr,
            [this](TProcessHandle process, const AnsiString& line) { ConsoleLine(process, line); }, FProcess, true);
    } catch (const EOSError& e) {
        // Raised before any line: the tool did not start, and the log offered says why.
        if (!FToolStarted)
            for (const WideString& line : StartFailureLog(FMkIsoFile, StartErrorText(e.ErrorCode, FMkIsoFile))) {
                FLine = line;
                Synchronize([this] { SyncAddLog(); });
            }
        throw;
    }
}

void TMkIsoThread::ConsoleLine(TProcessHandle, const AnsiString& line)
{
    FToolStarted = true;
    FLine = AnsiToWide(line);
    const std::optional<int32_t> percent = LineProgress(line, FDecimalSeparator);
    if (percent)
        FPercent = *percent;
    // One wait for the window thread per line: the log entry, then the progress it carries.
    Synchronize([this, &percent] {
        SyncAddLog();
        if (percent)
            SyncProgress();
    });
}

void TMkIsoThread::SyncAddLog()
{
    if (OnLog)
        OnLog(FLine);
}

void TMkIsoThread::SyncProgress()
{
    if (OnProgress)
        OnProgress(FPercent);
}
