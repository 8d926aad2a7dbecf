#include "tessaly/ConsoleApp.h"

#include "rtl/OSError.h"

#include <windows.h>

bool TProcessSlot::Terminate(uint32_t exitCode)
{
    std::lock_guard<std::mutex> lock(FLock);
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

    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        RaiseAndClose(readEnd, writeEnd);
    const HANDLE process = info.hProcess;
    ProcessHandle.Set(process);
    CloseHandle(info.hThread);
    // Only the program's copy keeps the pipe open from here on.
    CloseHandle(writeEnd);

    DWORD exitCode = 0;
    auto close = [&] {
        CloseHandle(process);
        CloseHandle(readEnd);
    };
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
