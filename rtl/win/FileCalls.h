// The Windows file services that rtl shares with the Windows sides of the other parts (mkisofs):
// the final path of an open file, the creation of a file that will replace another, and the system
// calls that a flush, a replace, a rename and that question make, which tests may replace to fail as
// the system may.
#pragma once

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

#include <windows.h>

#include <functional>
#include <vector>

namespace Platform {

// The system calls, each answering 0 or the system's error code (FinalPath: the length, or 0 with
// the error set, as GetFinalPathNameByHandleW does). The program never changes them; made on first
// use, so a test's change made while the program starts stays.
struct TFileCalls {
    std::function<DWORD(const wchar_t* replaced, const wchar_t* replacement)> Replace;
    std::function<DWORD(const wchar_t* from, const wchar_t* to)> Move;
    // Moves a file open with delete access over `to` through that handle.
    std::function<DWORD(HANDLE file, const wchar_t* to)> Rename;
    std::function<DWORD(HANDLE file)> Flush;
    std::function<DWORD(HANDLE file, wchar_t* buffer, DWORD size)> FinalPath;
};
TFileCalls& FileCalls();
// The system's own calls, to restore or to wrap.
TFileCalls SystemFileCalls();

// The path of the open file as the system gives it, links followed ("\\?\C:\..." form); empty,
// with the system's error set, when it can't say (a volume without a DOS name).
WideString FinalPathOf(HANDLE file);
// "\\?\C:\..." and "\\?\UNC\server\..." in their usual form where that stays under the path limit.
WideString UsualPathForm(const WideString& path);
// The open file is the one the name gives in its folder, not one a link there leads to.
bool IsNamedFile(HANDLE file, const WideString& name);

// FileReplaceKeeping for the file under `from` that the caller holds open with delete access: it
// moves through that handle, so it is held throughout; the caller closes the handle after.
TReplaced FileReplaceKeepingOpen(HANDLE held, const WideString& from, const WideString& to,
                                 const TBeforeMove& beforeMove = {});

// The file's access list as a self-relative descriptor; empty when it can't be read.
std::vector<BYTE> AccessListOf(const WideString& name);

// Creates `name` new (CREATE_NEW) to take the place of the file at `target` later: from its creation,
// before anything is written to it, it is no more open to others than that file (its access list on
// Windows, its mode under Wine; where that can't be read, its owner's alone). With nothing at `target`
// (or `target` empty) it gets what any new file gets. INVALID_HANDLE_VALUE with the system's error.
HANDLE CreateNewLike(const WideString& target, const WideString& name, DWORD access, DWORD share, DWORD flags);

// Flushes the file to the disk. A volume that can't flush (a RAM disk, a redirector) answers
// ERROR_INVALID_FUNCTION: nothing is left to write there, so that is no failure.
bool FlushFile(HANDLE file);

} // namespace Platform
