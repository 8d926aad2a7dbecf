// Portable part of drive substitution.
#include "kaveli/subst.h"

#include "rtl/Platform.h"

AnsiString IncludeBackslash(std::string_view text)
{
    AnsiString result(text);
    if (result.empty() || result.back() != '\\')
        result += '\\';
    return result;
}

AnsiString SubstTargetToFolder(std::string_view target)
{
    target = target.substr(0, target.find('\0'));
    if (target.substr(0, 4) != "\\??\\")
        return {};
    std::string_view rest = target.substr(4);
    if (rest.size() >= 4 && SameText(rest.substr(0, 4), "UNC\\"))
        return AnsiString("\\\\").append(rest.substr(4));
    return AnsiString(rest);
}

// Through UTF-8, which keeps every name whole; the prefixes looked for are ASCII.
WideString SubstTargetToFolder(std::u16string_view target)
{
    return Utf8ToWide(SubstTargetToFolder(WideToUtf8(target)));
}
