// A complete new file takes an old one's place, keeping what the user set on the old one.
#include "rtl/Platform.h"

#include "rtl/win/FileCalls.h"
#include "rtl/win/WineFiles.h"

#include <vector>

namespace {

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The name as its folder spells it (an existing file's case): the new file takes that spelling, as
// it does from a move over the old one. Wine's replace would give it the spelling asked for, which
// where case counts is a second file beside the old one's place.
WideString AsSpelled(const WideString& name)
{
    const size_t k = name.find_last_of(u"\\/");
    if (k == WideString::npos || name.find_first_of(u"*?", k) != WideString::npos)
        return name;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(name), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return name;
    FindClose(h);
    const WideString leaf(reinterpret_cast<const char16_t*>(fd.cFileName));
    return CompareStringOrdinal(fd.cFileName, -1, W(name.substr(k + 1)), -1, TRUE) == CSTR_EQUAL
               ? name.substr(0, k + 1) + leaf
               : name;
}

// Something held the name a moment ago (a scanner, an indexer, another program opening it to delete
// it) and may let go of it soon. A rename over a file that anyone has open is refused: by Wine as
// access denied, by Windows's replace as a file it can't remove.
bool MayPassSoon(DWORD why)
{
    return why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION || why == ERROR_ACCESS_DENIED ||
           why == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Makes the call, and again while its answer may pass soon: five tries in all, with growing waits.
template <class Call, class Again>
DWORD WithRetries(Call call, Again again)
{
    DWORD why = call();
    for (int attempt = 1; why && attempt < 5 && again(why); ++attempt) {
        Sleep(50u << attempt);
        why = call();
    }
    return why;
}

using namespace Platform;

// `held`, when given, is the file under `from` open with delete access: it moves through that handle.
TReplaced ReplaceKeeping(const WideString& from, const WideString& given, const TBeforeMove& beforeMove, HANDLE held)
{
    const WideString to = AsSpelled(given);
    const DWORD old = GetFileAttributesW(W(to));
    const bool replacing = old != INVALID_FILE_ATTRIBUTES;
    std::vector<BYTE> security;
    DWORD why = ERROR_FILE_NOT_FOUND;
    bool oldGone = false;
    if (replacing) {
        // Under Wine the access list is the POSIX mode, and only part of it: the mode itself goes
        // to the new file before it takes the old one's place, and the access list is never set
        // (that would make the file group-writable and executable). Should the mode not go, the
        // new file keeps what any new file gets in its folder.
        if (UnderWine())
            CopyWineMode(to, from);
        else
            security = AccessListOf(to);
        // ReplaceFileW hands the old file's attributes and security to the new one on Windows; a
        // merge that fails leaves the old file as it was.
        if (beforeMove && !beforeMove())
            return TReplaced::NotReplaced;
        why = WithRetries([&] { return held ? FileCalls().Rename(held, W(to)) : FileCalls().Replace(W(to), W(from)); },
                          MayPassSoon);
        // The old file removed but the new one left under its own name: from here on that file is
        // the only copy there is.
        oldGone = why == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        if (why && why != ERROR_FILE_NOT_FOUND && !oldGone) {
            ::SetLastError(why);
            return TReplaced::NotReplaced;
        }
    }
    if (!replacing && beforeMove && !beforeMove())
        return TReplaced::NotReplaced;
    if (why)
        why = WithRetries([&] { return held ? FileCalls().Rename(held, W(to)) : FileCalls().Move(W(from), W(to)); },
                          [&](DWORD answer) { return oldGone || MayPassSoon(answer); });
    if (why) {
        ::SetLastError(why);
        return oldGone ? TReplaced::OldGone : TReplaced::NotMoved;
    }
    if (!replacing)
        return TReplaced::Done;
    // Wine's ReplaceFileW keeps neither: what is missing is set again.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD now = GetFileAttributesW(W(to));
    if (now != INVALID_FILE_ATTRIBUTES && (old & kept & ~now))
        SetFileAttributesW(W(to), (now & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | (old & kept));
    if (!security.empty() && AccessListOf(to) != security)
        SetFileSecurityW(W(to), DACL_SECURITY_INFORMATION,
                         const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(security.data())));
    return TReplaced::Done;
}

} // namespace

namespace Platform {

TReplaced FileReplaceKeeping(const WideString& from, const WideString& to, const TBeforeMove& beforeMove)
{
    return ReplaceKeeping(from, to, beforeMove, nullptr);
}

TReplaced FileReplaceKeepingOpen(HANDLE held, const WideString& from, const WideString& to,
                                 const TBeforeMove& beforeMove)
{
    return ReplaceKeeping(from, to, beforeMove, held);
}

} // namespace Platform
