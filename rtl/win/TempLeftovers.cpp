// Windows side of what jobs left beside their outputs: what no archive takes, and what surely is a
// leftover that may go.
#include "rtl/TempLeftovers.h"
#include "rtl/win/FileCalls.h"
#include "rtl/win/TempFiles.h"

#include <vector>

using namespace tempfiles;

namespace {

// Tells from name, lock and content whether a file is a job's temporary file, and deletes those
// left unfinished. JudgeOpenFile judges the content through an open handle. RemoveLeftTempFiles
// lists a folder and hands each match to RemoveLeftTempFile, which needs the name's lock and an
// unshared handle before it judges the file and marks it for deletion.
bool IsLeafTemp(const WideString& fileName)
{
    const size_t k = LastSeparator(fileName);
    return k != 0 && IsTempFileName(std::u16string_view(fileName).substr(k + 1));
}

} // namespace

TTempContent tempfiles::JudgeOpenFile(HANDLE h)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return TTempContent::Foreign;
    struct {
        HANDLE h;
        bool ReadAt(uint64_t pos, void* buf, size_t n)
        {
            // The position goes in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1. A
            // short read counts as a failure.
            OVERLAPPED at{};
            at.Offset = DWORD(pos);
            at.OffsetHigh = DWORD(pos >> 32);
            DWORD got = 0;
            return ReadFile(h, buf, DWORD(n), &got, &at) && got == n;
        }
    } source{h};
    return zipformat::JudgeSfxContent(source, uint64_t(size.QuadPart));
}

bool TempFileInUse(const WideString& fileName)
{
    if (!IsLeafTemp(fileName))
        return false;
    const WideString name = LockName(fileName);
    if (name.empty())
        return false;
    // Opened, not created: asking must not take the lock, and the mutex exists only while someone
    // has a handle to it.
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, W(name));
    if (!m)
        return false;
    CloseHandle(m);
    return true;
}

bool LeftOutOfArchives(const WideString& fileName)
{
    if (!IsLeafTemp(fileName))
        return false;
    // Sharing delete lets this open succeed beside a Shared claim's hold, which has delete access.
    HANDLE h = CreateFileW(W(fileName), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Held by a job that lets nobody read it, or pending deletion.
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    }
    const TTempContent content = JudgeOpenFile(h);
    CloseHandle(h);
    return content != TTempContent::Foreign;
}

TTempContent TempFileContent(const WideString& fileName)
{
    // Delete isn't shared here, so a file still open with delete access is refused and counts as
    // Foreign.
    HANDLE h =
        CreateFileW(W(fileName), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return TTempContent::Foreign;
    const TTempContent content = JudgeOpenFile(h);
    CloseHandle(h);
    return content;
}

bool RemoveLeftTempFile(const WideString& fileName)
{
    if (!IsLeafTemp(fileName))
        return false;
    // Kept to the end, so no claim can take the name between the judging and the deletion.
    HANDLE lock = TakeLock(fileName);
    if (!lock)
        return false;
    // Opened for deletion and shared with nobody: a file that any job holds, here or anywhere, is
    // refused, and what is judged below is what is deleted.
    HANDLE h = CreateFileW(W(fileName), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    bool gone = false;
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION bi;
        // A folder, a link or a file with a second name stays. Only Unfinished content goes,
        // whereas LeftOutOfArchives takes anything but Foreign.
        if (GetFileInformationByHandle(h, &bi) &&
            !(bi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            bi.nNumberOfLinks == 1 && Platform::IsNamedFile(h, fileName) && JudgeOpenFile(h) == TTempContent::Unfinished)
            gone = SetDeletePending(h, true);
        // With no other handle open, a marked file goes at this close, before the lock frees its
        // name.
        CloseHandle(h);
    }
    CloseHandle(lock);
    return gone;
}

void RemoveLeftTempFiles(const WideString& beside)
{
    const size_t k = LastSeparator(beside);
    if (k == 0)
        return;
    const WideString folder = beside.substr(0, k + 1);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(folder + u"~*"), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    // The names are gathered and the listing closed first, so deletions don't change the folder
    // during the search.
    std::vector<WideString> names;
    do {
        const WideString leaf(reinterpret_cast<const char16_t*>(fd.cFileName));
        if (IsTempFileName(leaf) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(folder + leaf);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    for (const WideString& name : names)
        RemoveLeftTempFile(name);
}
