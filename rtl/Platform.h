// What differs between Windows and the native (Linux) build, behind one narrow interface.
// Windows: win/platform.cpp (Win32 calls, ANSI = the system code page).
// Native:  posix/platform.cpp (POSIX calls, ANSI = Windows-1252, OEM = code page 437),
//          so portable code and its tests behave alike on both.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Platform {

using THandle = intptr_t;
constexpr THandle InvalidHandle = -1;

// Open modes, as the stream classes use them: one access value or'ed with one share value.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
// Or'ed with a share value: others may delete or rename it meanwhile. A file that someone holds with
// delete access opens only so (a job's temporary, which its hold keeps from everyone else).
constexpr uint16_t fmShareDelete = 0x0080;

// File attributes (Windows values); FileGetAttr gives -1 for a name that does not exist.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;

THandle FileOpen(const AnsiString& name, uint16_t mode);
THandle FileOpen(const WideString& name, uint16_t mode);
THandle FileCreate(const AnsiString& name, uint16_t shareMode = fmShareExclusive); // truncates
THandle FileCreate(const WideString& name, uint16_t shareMode = fmShareExclusive);
// Claims a new file: fails when the name is taken, so what it opens is ours alone. A file meant to
// replace an existing one (`replacing`) is from its creation no more open to others than that one;
// otherwise it gets what any new file gets.
THandle FileCreateNew(const WideString& name, const WideString& replacing = {});
int32_t FileRead(THandle handle, void* buffer, int32_t count);        // bytes read, -1 on failure
int32_t FileWrite(THandle handle, const void* buffer, int32_t count); // bytes written, -1 on failure
int64_t FileSeek(THandle handle, int64_t offset, int origin);          // new position, -1 on failure
bool FileTruncate(THandle handle);                                     // end of file at the position
// A volume that can't flush (a RAM disk, a redirector) counts as flushed.
bool FileFlush(THandle handle);
void FileClose(THandle handle);

int32_t FileGetAttr(const AnsiString& name);
int32_t FileGetAttr(const WideString& name);
inline bool FileExists(const WideString& name)
{
    const int32_t attr = FileGetAttr(name);
    return attr != -1 && (attr & faDirectory) == 0;
}
inline bool DirectoryExists(const WideString& name)
{
    const int32_t attr = FileGetAttr(name);
    return attr != -1 && (attr & faDirectory) != 0;
}
bool CreateDir(const AnsiString& name);
bool CreateDir(const WideString& name);
bool RemoveDir(const AnsiString& name);
bool RemoveDir(const WideString& name);
bool FileDelete(const AnsiString& name);
bool FileDelete(const WideString& name);
bool RenameFile(const AnsiString& from, const AnsiString& to); // fails when the target exists
bool RenameFile(const WideString& from, const WideString& to);
bool FileReplace(const AnsiString& from, const AnsiString& to); // moves over an existing target
bool FileReplace(const WideString& from, const WideString& to);
// Where a file name leads: the final name of the file it opens, links followed (the name itself
// when nothing is there yet, or when the system can't say where a file that is no link lies).
// False when it is a link that can't be followed.
bool FinalFileName(const WideString& name, WideString& final);
// The name reaches a file of its own in its folder, not one a link leads to; false too when
// nothing is there or the system can't tell.
bool IsPlainFile(const WideString& name);

// How a replace ended. NotReplaced and NotMoved leave the old file as it was (the system's replace,
// or the move after it, failed), and the new one is still the caller's to remove. OldGone: the old
// file is gone and the new one, whole, is still under its own name; that is the only copy there is,
// and it stays. The system's error tells why.
enum class TReplaced { Done, NotReplaced, NotMoved, OldGone };
// Moves `from` over `to`; an existing `to` hands its attributes and security (access list, or
// mode) to the new file. A move that meets the name held a moment (a scanner) is tried again.
// beforeMove runs once right before the system's replace or move, after all else is ready: a caller
// holding `from` open lets go there, so it is unheld for the move alone. Its false (with the
// system's error set) keeps the old file as it is: NotReplaced.
using TBeforeMove = std::function<bool()>;
TReplaced FileReplaceKeeping(const WideString& from, const WideString& to, const TBeforeMove& beforeMove = {});

uint32_t GetLastError();
// The error says that something is there under the name already.
bool IsExistsError(uint32_t code);
void SetLastError(uint32_t code);
// The system's text for an error code, as it reports it (may end with blanks or a line break).
AnsiString SysErrorMessage(uint32_t code);

struct TOSVersion {
    uint32_t Major = 0, Minor = 0, Build = 0;
};
TOSVersion GetOSVersion();
uint32_t GetUserDefaultLCID();

WideString GetTempDir();        // with a trailing delimiter
WideString ModuleFileName(); // the running program
WideString GetCurrentDir();
// The name as a full path (from the current folder); the name itself when the system can't say.
WideString ExpandFileName(const WideString& name);
bool SetCurrentDir(const WideString& dir);
WideString GetEnvVar(const WideString& name);
uint32_t GetTickCount();

// Code pages.
bool IsLeadByte(unsigned char c); // DBCS lead byte of the ANSI code page
WideString AnsiToWide(std::string_view text);
AnsiString WideToAnsi(std::u16string_view text);
// The text in the ANSI code page only when every character survives as it is: no best-fit
// substitute (a fullwidth quote turned into '"', 'Ł' into 'L'), no default character.
std::optional<AnsiString> WideToAnsiExact(std::u16string_view text);
WideString OemToWide(std::string_view text);
AnsiString WideToOem(std::u16string_view text);

} // namespace Platform

// Encoding helpers used everywhere (portable, exact).
WideString Utf8ToWide(std::string_view text);        // invalid sequences become U+FFFD
std::string WideToUtf8(std::u16string_view text);    // unpaired surrogates become U+FFFD
inline WideString AnsiToWide(std::string_view text) { return Platform::AnsiToWide(text); }
inline AnsiString WideToAnsi(std::u16string_view text) { return Platform::WideToAnsi(text); }
inline std::optional<AnsiString> WideToAnsiExact(std::u16string_view text) { return Platform::WideToAnsiExact(text); }
// For literals and tests: ASCII only.
WideString AsciiToWide(std::string_view text);
