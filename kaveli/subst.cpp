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

namespace {

// On the target as the system holds it, every unit kept (an unpaired surrogate included); the
// prefixes looked for are ASCII.
template <class C>
std::basic_string<C> TargetToFolder(std::basic_string_view<C> target)
{
    using Str = std::basic_string<C>;
    auto is = [](std::basic_string_view<C> text, const char* ascii, bool anyCase) {
        for (size_t i = 0; ascii[i]; ++i) {
            if (i >= text.size())
                return false;
            C a = text[i], b = C(ascii[i]);
            if (anyCase && a >= C('a') && a <= C('z'))
                a = C(a - 32);
            if (a != b)
                return false;
        }
        return true;
    };
    target = target.substr(0, target.find(C(0)));
    if (!is(target, "\\??\\", false))
        return {};
    std::basic_string_view<C> rest = target.substr(4);
    if (is(rest, "UNC\\", true))
        return Str(2, C('\\')).append(rest.substr(4));
    return Str(rest);
}

} // namespace

AnsiString SubstTargetToFolder(std::string_view target) { return TargetToFolder(target); }

WideString SubstTargetToFolder(std::u16string_view target) { return TargetToFolder(target); }
