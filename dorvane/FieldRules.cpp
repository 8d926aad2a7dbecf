/*
 * Checks and normalises names purely as text, so a result says nothing about whether a file
 * exists. InputFolderOf and JoinFolder both respect a root's trailing backslash, which lets the
 * output of the first go into the second.
 */
#include "dorvane/FieldRules.h"

namespace {
bool IsDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
WideString OutputExtension(const WideString& name)
{
    const size_t dot = name.rfind(u'.');
    if (dot == WideString::npos)
        return {};
    const size_t delim = name.find_last_of(u"\\:");
    // The last dot belongs to a folder, as in "C:\a.b\setup", so the name has no extension.
    if (delim != WideString::npos && delim > dot)
        return {};
    return name.substr(dot);
}
} // namespace

WideString InputFolderOf(const WideString& trimmed)
{
    WideString folder = trimmed;
    if (folder.size() == 2 && folder[1] == u':' && IsDriveLetter(folder[0]))
        return folder + u'\\';
    if (folder.size() == 3 && folder[1] == u':' && folder[2] == u'\\' && IsDriveLetter(folder[0]))
        return folder;
    if (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    return folder;
}

bool ForceExeExtension(WideString& name)
{
    WideString ext = OutputExtension(name);
    WideString lower = ext;
    for (auto& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    if (lower == u".exe")
        return false;
    // The extension is cut by its length, so "setup.zip" and "setup" both end up as "setup.exe".
    name = name.substr(0, name.size() - ext.size()) + u".exe";
    return true;
}

bool RunFileStaysInside(const WideString& run)
{
    // A colon is refused at any position, not just after a drive letter.
    if (run.empty() || IsDelimiter(run[0]) || run.find(u':') != WideString::npos)
        return false;
    size_t start = 0;
    while (start <= run.size()) {
        size_t end = start;
        while (end < run.size() && !IsDelimiter(run[end]))
            ++end;
        // Windows drops trailing dots and blanks of a name part, so "...", ".. " and ". ." climb as well.
        int dots = 0;
        bool onlyDots = true;
        for (size_t i = start; i < end; ++i) {
            dots += run[i] == u'.';
            onlyDots &= run[i] == u'.' || run[i] == u' ';
        }
        // Two dots are needed, so a single "." and the empty part between doubled delimiters pass,
        // while a name such as "a..b" passes because of its letters.
        if (onlyDots && dots >= 2)
            return false;
        start = end + 1;
    }
    return true;
}

WideString JoinFolder(const WideString& folder, const WideString& name)
{
    if (!folder.empty() && folder.back() == u'\\')
        return folder + name;
    return folder + u'\\' + name;
}
