// The long form of a Windows path ("\\?\C:\..." and "\\?\UNC\server\share\...") that lifts the
// system's path limit, and the way back to the form a user reads. Text rules only, for any string of
// 16-bit characters (std::wstring on Windows, WideString): header-only, so that the self-extractor
// stub, which links no library of ours, uses the same rules.
//
// The long form turns off the system's normalisation, so it is made from a full path only: relative
// parts, "." and "..", forward slashes and trailing dots or blanks must already be resolved (by
// GetFullPathNameW; see the callers).
#pragma once

#include <string>

namespace longpath {

namespace detail {

// The ASCII text stands at 'at'.
template <class S>
bool StartsWith(const S& text, const char* ascii, bool anyCase = false, size_t at = 0)
{
    using C = typename S::value_type;
    for (size_t i = 0; ascii[i]; ++i) {
        if (at + i >= text.size())
            return false;
        C c = text[at + i];
        if (anyCase && c >= C('a') && c <= C('z'))
            c = C(c - ('a' - 'A'));
        if (c != C(ascii[i]))
            return false;
    }
    return true;
}

template <class S>
S Ascii(const char* ascii)
{
    S text;
    while (*ascii)
        text += typename S::value_type(*ascii++);
    return text;
}

// A drive and its root ("C:\") stand at 'at'.
template <class S>
bool DriveAt(const S& path, size_t at)
{
    using C = typename S::value_type;
    if (path.size() < at + 3)
        return false;
    const C c = path[at];
    return ((c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z'))) && path[at + 1] == C(':') &&
           path[at + 2] == C('\\');
}

} // namespace detail

// "\\?\...": the system takes it as it is, without normalising it.
template <class S>
bool IsLongForm(const S& path)
{
    return detail::StartsWith(path, "\\\\?\\");
}

// "\\.\...": a device (or a path through the device namespace), never turned into another form.
template <class S>
bool IsDevicePath(const S& path)
{
    return detail::StartsWith(path, "\\\\.\\");
}

// Left exactly as given: a full-path step or a prefix would change what it names.
template <class S>
bool IsKeptAsGiven(const S& path)
{
    return IsLongForm(path) || IsDevicePath(path);
}

// "C:\..." (a drive and its root).
template <class S>
bool IsDriveFull(const S& path)
{
    return detail::DriveAt(path, 0);
}

// "\\server\share...": two backslashes that start no long form and no device path.
template <class S>
bool IsUncFull(const S& path)
{
    return path.size() > 2 && detail::StartsWith(path, "\\\\") && !IsKeptAsGiven(path) &&
           path[2] != typename S::value_type('\\');
}

// A full path (as GetFullPathNameW gives it) in the long form: "C:\a" -> "\\?\C:\a",
// "\\server\share\a" -> "\\?\UNC\server\share\a". A long form or device path is kept as it is, and
// so is anything else that is no full path: a prefix would not make it one.
template <class S>
S LongForm(const S& full)
{
    if (IsDriveFull(full))
        return detail::Ascii<S>("\\\\?\\") + full;
    if (IsUncFull(full))
        return detail::Ascii<S>("\\\\?\\UNC") + full.substr(1);
    return full;
}

// Any path in the long form: made full by 'fullPath' (the caller's GetFullPathNameW) first, unless it
// is kept as given.
template <class S, class FullPath>
S LongFormOf(const S& path, FullPath&& fullPath)
{
    return IsKeptAsGiven(path) ? path : LongForm(S(fullPath(path)));
}

// The same as the system names it inside ("\??\C:\a", "\??\UNC\server\share\a"), the form a
// device's target is kept in: the long form and a device path both lead there.
template <class S>
S ObjectForm(const S& full)
{
    S form = LongForm(full);
    if (IsKeptAsGiven(form))
        form[1] = form[2] = typename S::value_type('?');
    return form;
}

// The long form as a user reads it: "\\?\C:\a" -> "C:\a", "\\?\UNC\server\a" -> "\\server\a".
// Everything else, a long form of a volume name ("\\?\Volume{...}\") included, stays as it is.
// Taken by value and cut in place: no new string where the caller hands its own over.
template <class S>
S PlainForm(S path)
{
    if (!IsLongForm(path))
        return path;
    if (detail::StartsWith(path, "UNC\\", true, 4))
        path.erase(2, 6);
    else if (detail::DriveAt(path, 4))
        path.erase(0, 4);
    return path;
}

} // namespace longpath
