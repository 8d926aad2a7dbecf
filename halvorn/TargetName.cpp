#include "TargetName.h"

namespace {

constexpr std::u16string_view kMenuDataExt = u".qnt";

// Index of the first character of the file name.
size_t NameStart(std::u16string_view name)
{
    size_t p = name.find_last_of(u"\\:");
    return p == std::u16string_view::npos ? 0 : p + 1;
}

// Index of the extension's dot, or the length when there is none.
size_t ExtStart(std::u16string_view name)
{
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot < NameStart(name))
        return name.size();
    return dot;
}

WideString WithMenuDataExt(std::u16string_view name)
{
    return WideString(name.substr(0, ExtStart(name))) + WideString(kMenuDataExt);
}

} // namespace

WideString SuggestedTarget(std::u16string_view source) { return WithMenuDataExt(source); }

WideString SuggestedSaveName(std::u16string_view source) { return WithMenuDataExt(source.substr(NameStart(source))); }

bool HasExeExt(std::u16string_view name)
{
    std::u16string_view ext = name.substr(ExtStart(name));
    if (ext.size() != 4)
        return false;
    WideString lower(ext);
    for (auto& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return lower == u".exe";
}
