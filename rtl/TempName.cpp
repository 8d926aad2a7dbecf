#include "rtl/TempName.h"

#include <string>

namespace {

constexpr int MaxTempNumber = 9999;

WideString NumberedName(const WideString& target, int number, std::u16string_view extension)
{
    return target + u".~" + AsciiToWide(std::to_string(number)) + WideString(extension);
}

} // namespace

WideString TempNameBeside(const WideString& target, std::u16string_view extension)
{
    for (int i = 1; i <= MaxTempNumber; ++i) {
        WideString name = NumberedName(target, i, extension);
        if (Platform::FileGetAttr(name) == -1)
            return name;
    }
    return {};
}

Platform::THandle CreateTempBeside(const WideString& target, WideString& name, std::u16string_view extension)
{
    for (int i = 1; i <= MaxTempNumber; ++i) {
        name = NumberedName(target, i, extension);
        const Platform::THandle h = Platform::FileCreateNew(name);
        if (h != Platform::InvalidHandle)
            return h;
        // Taken (by a file, a folder or a dangling link): try the next number; else the folder
        // refuses new files altogether.
        const uint32_t error = Platform::GetLastError();
        const bool exists = error == 80 /* file exists */ || error == 183 /* already exists */;
        if (!exists && Platform::FileGetAttr(name) == -1)
            break;
    }
    name.clear();
    return Platform::InvalidHandle;
}

WideString TempPatternBeside(const WideString& target, std::u16string_view extension)
{
    return target + u".~*" + WideString(extension);
}
