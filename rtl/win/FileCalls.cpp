// The Windows file calls rtl shares: the system's replace, move, rename, flush and final path behind
// one table tests may change, the final path of an open file and the flush rule.
#include "rtl/win/FileCalls.h"
#include "rtl/LongPath.h"
#include "rtl/Platform.h"
#include "rtl/win/WineFiles.h"

#include <cstddef>
#include <cstring>

namespace {

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

size_t LastSeparator(const WideString& path)
{
    const size_t k = path.find_last_of(u"\\/");
    return k == WideString::npos ? 0 : k;
}

// The target in the system's own form ("\??\C:\..."), which a rename by handle takes at any length.
std::vector<BYTE> RenameInfo(const wchar_t* to)
{
    const WideString target = longpath::ObjectForm(
        longpath::LongFormOf(WideString(reinterpret_cast<const char16_t*>(to)), Platform::ExpandFileName));
    const size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(bytes);
    std::memcpy(info->FileName, target.c_str(), bytes);
    return buffer;
}

DWORD RenameThrough(HANDLE file, std::vector<BYTE>& info)
{
    return SetFileInformationByHandle(file, FileRenameInfo, info.data(), DWORD(info.size())) ? 0 : ::GetLastError();
}

DWORD RenameOpen(HANDLE file, const wchar_t* to)
{
    std::vector<BYTE> info = RenameInfo(to);
    return RenameThrough(file, info);
}

// Wine's move opens the source sharing delete and renames through that: while the rename goes on
// (over another file it takes a while) anybody could delete or rename the file. Through a handle of
// our own that shares no delete, opened once all else is ready, nobody can.
DWORD RenameHeld(const wchar_t* from, const wchar_t* to)
{
    std::vector<BYTE> info = RenameInfo(to);
    HANDLE h = CreateFileW(from, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    const DWORD why = RenameThrough(h, info);
    CloseHandle(h);
    return why;
}

} // namespace

namespace Platform {

TFileCalls SystemFileCalls()
{
    TFileCalls calls;
    // Wine's replace keeps nothing of the old file, moves it aside first under a name made in a
    // buffer of the short path limit (past it the name is cut, or the stack overrun), and leaves
    // the two moves apart; a move over it is one rename, whole or not at all.
    calls.Replace = UnderWine() ? [](const wchar_t* replaced, const wchar_t* replacement) -> DWORD {
        return RenameHeld(replacement, replaced);
    } : [](const wchar_t* replaced, const wchar_t* replacement) -> DWORD {
        return ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr) ? 0 : ::GetLastError();
    };
    calls.Move = UnderWine() ? [](const wchar_t* from, const wchar_t* to) -> DWORD { return RenameHeld(from, to); }
                             : [](const wchar_t* from, const wchar_t* to) -> DWORD {
                                   return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                                              ? 0
                                              : ::GetLastError();
                               };
    calls.Rename = RenameOpen;
    calls.Flush = [](HANDLE file) -> DWORD { return FlushFileBuffers(file) ? 0 : ::GetLastError(); };
    calls.FinalPath = [](HANDLE file, wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    };
    return calls;
}

TFileCalls& FileCalls()
{
    static TFileCalls calls = SystemFileCalls();
    return calls;
}

WideString FinalPathOf(HANDLE file)
{
    WideString path(MAX_PATH, u'\0');
    // A path that grew between the two questions asks once more.
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n = FileCalls().FinalPath(file, reinterpret_cast<wchar_t*>(path.data()), DWORD(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return {};
}

WideString UsualPathForm(const WideString& path)
{
    const WideString plain = longpath::PlainForm(path);
    return plain.size() < MAX_PATH ? plain : path;
}

// Both paths are asked of the system, so short names, case and the name's own spelling of its
// folder don't stand in the way; a link under the name shows as the file it leads to.
bool IsNamedFile(HANDLE file, const WideString& name)
{
    const size_t k = LastSeparator(name);
    if (k == 0)
        return false;
    HANDLE folder = CreateFileW(W(name.substr(0, k + 1)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    WideString expected = FinalPathOf(folder);
    CloseHandle(folder);
    const WideString actual = FinalPathOf(file);
    if (expected.empty() || actual.empty())
        return false;
    if (expected.back() != u'\\')
        expected += u'\\';
    expected += name.substr(k + 1);
    return CompareStringOrdinal(W(actual), int(actual.size()), W(expected), int(expected.size()), TRUE) == CSTR_EQUAL;
}

std::vector<BYTE> AccessListOf(const WideString& name)
{
    DWORD size = 0;
    GetFileSecurityW(W(name), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> sd(size);
    if (size == 0 || !GetFileSecurityW(W(name), DACL_SECURITY_INFORMATION, sd.data(), size, &size))
        sd.clear();
    return sd;
}

bool FlushFile(HANDLE file)
{
    const DWORD why = FileCalls().Flush(file);
    if (why == 0 || why == ERROR_INVALID_FUNCTION)
        return true;
    ::SetLastError(why);
    return false;
}

} // namespace Platform
