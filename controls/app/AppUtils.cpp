/*
 * Judges path strings by their characters alone, except that IsDeviceName first has the platform
 * expand the path to its full name. The two text helpers serve IsValidFilePath, and
 * IsDeviceFullName makes the decision for IsDeviceName.
 */
#include "controls/app/AppUtils.h"

#include "rtl/Platform.h"

#include <algorithm>

bool ContainsAnyChar(const WideString& text, const WideString& chars)
{
    for (char16_t c : chars)
        if (text.find(c) != WideString::npos)
            return true;
    return false;
}

int CountChar(char16_t c, const WideString& text) { return int(std::count(text.begin(), text.end(), c)); }

bool IsValidFilePath(const WideString& path)
{
    if (path.empty() || ContainsAnyChar(path, u"/*?\"<>|"))
        return false;
    // Control characters are no part of a name either.
    if (std::any_of(path.begin(), path.end(), [](char16_t c) { return c < 0x20; }))
        return false;
    if (CountChar(u':', path) > 1)
        return false;
    // A closing backslash fails, so a bare "C:\" is refused too.
    if (path.back() == u'\\')
        return false;
    size_t colon = path.find(u':');
    if (colon != WideString::npos) {
        char16_t d = path[0];
        bool letter = (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z');
        // The colon may only follow a single drive letter, with a backslash next: "C:" and "C:\a"
        // pass, "C:a" and "1:\a" don't.
        if (colon != 1 || !letter || (path.size() > 2 && path[2] != u'\\'))
            return false;
    }
    size_t twin = path.find(u"\\\\");
    // A double backslash may only open the path, as in "\\srv\a"; searching again from 1 also
    // refuses three in a row.
    return twin == WideString::npos || (twin == 0 && path.find(u"\\\\", 1) == WideString::npos);
}

bool IsDeviceFullName(std::u16string_view fullName)
{
    constexpr std::u16string_view deviceSpace = u"\\\\.\\";
    if (fullName.substr(0, deviceSpace.size()) != deviceSpace)
        return false;
    const std::u16string_view name = fullName.substr(deviceSpace.size());
    return !name.empty() && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

bool IsDeviceName(const WideString& path) { return IsDeviceFullName(Platform::ExpandFileName(path)); }
