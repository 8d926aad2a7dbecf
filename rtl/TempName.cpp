#include "rtl/TempName.h"

#include "rtl/Platform.h"

#include <string>

WideString TempNameBeside(const WideString& target, std::u16string_view extension)
{
    for (int i = 1; i < 10000; ++i) {
        WideString name = target + u".~" + AsciiToWide(std::to_string(i)) + WideString(extension);
        if (Platform::FileGetAttr(name) == -1)
            return name;
    }
    return {};
}

namespace {
constexpr std::u16string_view kTempPrefix = u"~qz";
}

WideString TempFileName(uint32_t number) { return WideString(kTempPrefix) + AsciiToWide(std::to_string(number)); }

bool IsTempFileName(std::u16string_view name)
{
    if (name.size() <= kTempPrefix.size() || name.size() > kTempPrefix.size() + 10)
        return false;
    for (size_t i = 0; i < kTempPrefix.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != kTempPrefix[i])
            return false;
    }
    const std::u16string_view digits = name.substr(kTempPrefix.size());
    if (digits[0] == u'0')
        return false;
    for (char16_t c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
