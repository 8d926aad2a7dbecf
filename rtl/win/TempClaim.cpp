// Windows side of our temporary files' claims: the file is created exclusively under a lock of its
// name and held open so that nobody deletes it.
#include "rtl/TempLeftovers.h"
#include "rtl/win/FileCalls.h"
#include "rtl/win/TempFiles.h"
#include "rtl/win/WineFiles.h"

#include <algorithm>

using namespace tempfiles;

namespace {

// Something is there under the name, though it can't be created: a file, a folder, a link, or a file
// whose deletion is pending (which the system lists but won't open).
bool SomethingThere(const WideString& name)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(name), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

// A holder may read it and others may read and write it alongside (the zip component and the engine
// open it by name, sharing delete), but while the hold lasts nobody else can delete, rename or replace
// it. The hold itself may: the file moves through it at the end. It is created no more open to others
// than the file beside, which it is to replace.
HANDLE OpenHold(const WideString& beside, const WideString& name)
{
    return Platform::CreateNewLike(beside, name, GENERIC_READ | DELETE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
}

} // namespace

namespace tempfiles {

bool SetDeletePending(HANDLE h, bool pending)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = pending;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

} // namespace tempfiles

bool TTempClaim::Claim(const WideString& beside, TTempUse use)
{
    Release();
    const size_t k = LastSeparator(beside);
    if (k == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const size_t limit = std::max<size_t>(beside.size(), MAX_PATH - 1);
    const WideString folder = beside.substr(0, k + 1);
    DWORD error = ERROR_FILE_EXISTS;
    for (uint32_t n = 1; n < 100000; ++n) {
        const WideString name = folder + TempFileName(n);
        if (name.size() > limit) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        HANDLE lock = TakeLock(name);
        if (!lock) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue; // another job's
            error = GetLastError();
            break;
        }
        HANDLE h = use == TTempUse::Shared
                       ? OpenHold(beside, name)
                       : Platform::CreateNewLike(beside, name, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                                 FILE_ATTRIBUTE_NORMAL);
        if (h != INVALID_HANDLE_VALUE) {
            // Where the file system keeps no pending deletion, the file is still held while the job lives.
            if (use == TTempUse::Private)
                SetDeletePending(h, true);
            FName = name;
            FLock = reinterpret_cast<intptr_t>(lock);
            FFile = reinterpret_cast<intptr_t>(h);
            FUse = use;
            if (use == TTempUse::Shared)
                FMark = MarkHeld(h);
            return true;
        }
        error = GetLastError();
        CloseHandle(lock);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && !SomethingThere(name))
            break;
        error = ERROR_FILE_EXISTS;
    }
    SetLastError(error);
    return false;
}

TTempContent TTempClaim::Content() const
{
    return FFile != -1 ? JudgeOpenFile(reinterpret_cast<HANDLE>(FFile)) : TempFileContent(FName);
}

Platform::THandle TTempClaim::NewHandle() const
{
    HANDLE copy = nullptr;
    if (FFile == -1 || !DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(FFile), GetCurrentProcess(),
                                        &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return Platform::InvalidHandle;
    return reinterpret_cast<Platform::THandle>(copy);
}

void TTempClaim::CloseFile()
{
    UnmarkHeld(FMark);
    FMark = 0;
    if (FFile != -1)
        CloseHandle(reinterpret_cast<HANDLE>(FFile));
    FFile = -1;
}

void TTempClaim::LetGo()
{
    if (FUse == TTempUse::Shared)
        CloseFile();
}

bool TTempClaim::MoveOver(const WideString& target, const Platform::TBeforeMove& beforeMove)
{
    if (!FLock)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(FFile);
    if (FFile != -1 && FUse == TTempUse::Private) {
        if (!Platform::FlushFile(h) || !SetDeletePending(h, false))
            return false;
    }
    if (FUse == TTempUse::Shared) {
        // Flushed beside the hold, which shares writing and is kept through the move.
        HANDLE w = CreateFileW(W(FName), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        const bool flushed = w != INVALID_HANDLE_VALUE && Platform::FlushFile(w);
        const DWORD error = GetLastError();
        if (w != INVALID_HANDLE_VALUE)
            CloseHandle(w);
        if (!flushed) {
            SetLastError(error);
            return false;
        }
    }
    // A shared file moves through its hold, and under Wine a private file through its own handle,
    // which shares nothing: it is held all the while. (Windows's replace, which keeps the target's
    // access list, wants a private file unheld.)
    const bool through = FFile != -1 && (FUse == TTempUse::Shared || Platform::UnderWine());
    const auto letGo = [&] {
        if (!through)
            CloseFile();
        return !beforeMove || beforeMove();
    };
    const Platform::TReplaced replaced = through ? Platform::FileReplaceKeepingOpen(h, FName, target, letGo)
                                                 : Platform::FileReplaceKeeping(FName, target, letGo);
    if (replaced == Platform::TReplaced::OldGone) {
        // The old file is gone: the new one, whole under our name, is the only copy and stays.
        const DWORD error = GetLastError();
        Release();
        SetLastError(error);
        return false;
    }
    if (replaced != Platform::TReplaced::Done)
        return false;
    Release();
    return true;
}

bool TTempClaim::DeleteAndRelease()
{
    if (!FLock)
        return false;
    bool gone = false;
    if (FFile != -1 && FUse == TTempUse::Private) {
        gone = SetDeletePending(reinterpret_cast<HANDLE>(FFile), true);
    } else {
        LetGo();
        gone = DeleteFileW(W(FName)) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    Release();
    return gone;
}

void TTempClaim::Release()
{
    CloseFile();
    if (FLock)
        CloseHandle(reinterpret_cast<HANDLE>(FLock));
    FLock = 0;
}
