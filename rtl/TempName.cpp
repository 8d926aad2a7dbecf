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
