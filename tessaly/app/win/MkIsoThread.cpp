#include "tessaly/app/MkIsoThread.h"

#include "tessaly/MkIsoJob.h"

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
    // Quoted on the wide text, so that a code page's trail bytes never meet the quoting.
    const AnsiString params = WideToAnsi(MkIsoParameters(FVolumeLabel, FOutputFile, FInputFolder));
    FExitCode = RunConsoleApp(
        WideToAnsi(FMkIsoFile), params, nullptr,
        [this](TProcessHandle process, const AnsiString& line) { ConsoleLine(process, line); }, FProcess, true);
}

void TMkIsoThread::ConsoleLine(TProcessHandle, const AnsiString& line)
{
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
