// Faults of the system's file calls as the system may show them, set in rtl's table of file calls
// for tests; the table goes back to the system's own calls when the faults end.
#pragma once

#include "rtl/win/FileCalls.h"

class TFileFaults {
public:
    TFileFaults() = default;
    TFileFaults(const TFileFaults&) = delete;
    TFileFaults& operator=(const TFileFaults&) = delete;
    ~TFileFaults()
    {
        Release();
        Platform::FileCalls() = Platform::SystemFileCalls();
    }

    // The replace stops half-way, as ReplaceFileW may (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the old file
    // removed, the new one left under its own name and held open without delete sharing (as a scanner
    // may hold a new file) until the move numbered `held` (counted from 0).
    void HalfWayReplace(int held)
    {
        FHeld = held;
        const Platform::TFileCalls system = Platform::SystemFileCalls();
        Platform::FileCalls().Replace = [this](const wchar_t* replaced, const wchar_t* replacement) -> DWORD {
            if (!DeleteFileW(replaced))
                return GetLastError();
            FHolder = CreateFileW(replacement, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        };
        Platform::FileCalls().Move = [this, system](const wchar_t* from, const wchar_t* to) {
            if (FMoves++ == FHeld)
                Release();
            return system.Move(from, to);
        };
    }
    // The replace meets the old file held open by someone else (a program about to delete it, a
    // scanner), which refuses it with `answer`, for the first `held` replaces.
    void TargetHeld(int held, DWORD answer)
    {
        FHeld = held;
        const Platform::TFileCalls system = Platform::SystemFileCalls();
        Platform::FileCalls().Replace = [this, system, answer](const wchar_t* replaced, const wchar_t* replacement) {
            return FReplaces++ < FHeld ? answer : system.Replace(replaced, replacement);
        };
    }
    int Replaces() const { return FReplaces; }
    // The final path of an open file can't be asked (a volume without a DOS name).
    void NoFinalPath()
    {
        Platform::FileCalls().FinalPath = [](HANDLE, wchar_t*, DWORD) -> DWORD {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        };
    }
    // Every flush answers this error.
    void FlushAnswers(DWORD error)
    {
        Platform::FileCalls().Flush = [error](HANDLE) { return error; };
    }
    int Moves() const { return FMoves; }
    // The new file is no longer held.
    void Release()
    {
        if (FHolder != INVALID_HANDLE_VALUE)
            CloseHandle(FHolder);
        FHolder = INVALID_HANDLE_VALUE;
    }

private:
    int FHeld = 0, FMoves = 0, FReplaces = 0;
    HANDLE FHolder = INVALID_HANDLE_VALUE;
};
