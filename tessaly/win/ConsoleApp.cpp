#include "tessaly/ConsoleApp.h"

#include "rtl/OSError.h"
#include "rtl/Platform.h"

#include <windows.h>

bool TProcessSlot::Terminate(uint32_t exitCode)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FStop)
        FStop = exitCode;
    if (!FHandle)
        return false;
    return TerminateProcess(FHandle, exitCode) != FALSE;
}

TProcessHandle TProcessSlot::TerminateAndTake(uint32_t exitCode)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FHandle)
        TerminateProcess(FHandle, exitCode);
    TProcessHandle handle = FHandle;
    FHandle = nullptr;
    return handle;
}

namespace {

// How long the runner waits for the program once its output has ended (or it was ended).
constexpr DWORD WaitAfterOutput = 5000;

// The read end made non-inheritable; before NT's SetHandleInformation this takes a duplicate.
bool KeepReadEndToOurselves(HANDLE& readEnd)
{
    if ((GetVersion() & 0x80000000u) == 0)
        return SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) != FALSE;
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), readEnd, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    CloseHandle(readEnd);
    readEnd = duplicate;
    return true;
}

[[noreturn]] void RaiseAndClose(HANDLE a, HANDLE b)
{
    const DWORD code = GetLastError();
    if (a)
        CloseHandle(a);
    if (b)
        CloseHandle(b);
    RaiseLastOSError(code);
}

} // namespace

int32_t RunConsoleApp(const WideString& FileName, const WideString& Params, TConsoleLines* Lines,
                      const TConsoleLineEvent& OnLine, TProcessSlot& ProcessHandle, bool UseStdErr)
{
    // Stopped before the start: the program never runs.
    if (const std::optional<uint32_t> stop = ProcessHandle.Stop())
        return static_cast<int32_t>(*stop);

    // Wide: through the code page a fullwidth quote would arrive as '"' and end a value early.
    const WideString line = u"\"" + FileName + u"\" " + Params;
    std::wstring commandLine(line.begin(), line.end());

    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &security, 0))
        RaiseLastOSError();
    if (!KeepReadEndToOurselves(readEnd))
        RaiseAndClose(readEnd, writeEnd);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    if (UseStdErr)
        startup.hStdError = writeEnd;
    else
        startup.hStdOutput = writeEnd;

    // Suspended until the slot holds it: a stop asked meanwhile ends it before it has run at all
    // (no half-written image), and one asked later finds it in the slot.
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &info))
        RaiseAndClose(readEnd, writeEnd);
    const HANDLE process = info.hProcess;
    // Only the program's copy keeps the pipe open from here on.
    CloseHandle(writeEnd);
    auto close = [&] {
        CloseHandle(process);
        CloseHandle(readEnd);
    };
    if (const std::optional<uint32_t> stop = ProcessHandle.Set(process)) {
        TerminateProcess(process, *stop);
        WaitForSingleObject(process, WaitAfterOutput);
        CloseHandle(info.hThread);
        close();
        return static_cast<int32_t>(*stop);
    }
    if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
        const DWORD code = GetLastError();
        ProcessHandle.TerminateAndTake(LineHandlingFailedCode);
        WaitForSingleObject(process, WaitAfterOutput);
        CloseHandle(info.hThread);
        close();
        RaiseLastOSError(code);
    }
    CloseHandle(info.hThread);

    DWORD exitCode = 0;
    try {
        TLineCutter cutter(Lines, OnLine, process);
        char block[TLineCutter::MaxLine + 1];
        DWORD count = 0;
        while (ReadFile(readEnd, block, sizeof block, &count, nullptr))
            cutter.Feed(block, count);
        WaitForSingleObject(process, WaitAfterOutput);
        GetExitCodeProcess(process, &exitCode);
        cutter.Finish();
    } catch (...) {
        // Nobody reads its output any more: the program must not go on (writing an image, say)
        // after its caller has been told the run failed. Ended under the slot's lock, so a cancel
        // at the same moment never meets a closed handle.
        ProcessHandle.TerminateAndTake(LineHandlingFailedCode);
        WaitForSingleObject(process, WaitAfterOutput);
        close();
        throw;
    }
    ProcessHandle.Take();
    close();
    return static_cast<int32_t>(exitCode);
}

WideString StartErrorText(uint32_t code, const WideString& FileName)
{
    // Without inserts: the system's text may name more of them than we could give.
    wchar_t buffer[1024] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                   sizeof buffer / sizeof buffer[0], nullptr);
    std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), n);
    while (!text.empty() && text.back() <= u' ')
        text.remove_suffix(1);
    return WideFormat(u"System Error.  Code: %s.\r\n%s",
                      {AsciiToWide(std::to_string(code)), FillPathInsert(text, FileName)});
}
