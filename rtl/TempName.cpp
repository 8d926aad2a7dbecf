/*
 * Makes and recognises two forms of temporary name, and opens files that a claim may be holding.
 * CreateTempBeside tries numbered names next to a target until one can be created, and
 * TempPatternBeside gives the wildcard that matches them. The short names from TempFileName are
 * recognised again by IsTempFileName, so those two must change together.
 */
#include "rtl/TempName.h"

#include <string>

namespace {

constexpr int MaxTempNumber = 9999;

WideString NumberedName(const WideString& target, int number, std::u16string_view extension)
{
    return target + u".~" + AsciiToWide(std::to_string(number)) + WideString(extension);
}

} // namespace

Platform::THandle CreateTempBeside(const WideString& target, WideString& name, std::u16string_view extension)
{
    // Creating the file is itself the test for a free name, so no other program can slip in
    // between a check and the creation.
    for (int i = 1; i <= MaxTempNumber; ++i) {
        name = NumberedName(target, i, extension);
        const Platform::THandle h = Platform::FileCreateNew(name, target);
        if (h != Platform::InvalidHandle)
            return h;
        // Taken (by a file, a folder or a dangling link): try the next number; else the folder
        // refuses new files altogether.
        if (!Platform::IsExistsError(Platform::GetLastError()) && Platform::FileGetAttr(name) == -1)
            break;
    }
    name.clear();
    return Platform::InvalidHandle;
}

WideString TempPatternBeside(const WideString& target, std::u16string_view extension)
{
    return target + u".~*" + WideString(extension);
}

namespace {
constexpr std::u16string_view kTempPrefix = u"~qz";
}

WideString TempFileName(uint32_t number) { return WideString(kTempPrefix) + AsciiToWide(std::to_string(number)); }

bool IsTempFileName(std::u16string_view name)
{
    // Ten digits are the most a uint32_t can need (4294967295). The lower bound also ensures that
    // digits[0] below exists.
    if (name.size() <= kTempPrefix.size() || name.size() > kTempPrefix.size() + 10)
        return false;
    for (size_t i = 0; i < kTempPrefix.size(); ++i) {
        // Only ASCII capitals are folded, so "~QZ12" counts as well as "~qz12".
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != kTempPrefix[i])
            return false;
    }
    const std::u16string_view digits = name.substr(kTempPrefix.size());
    // A number above zero is written without leading zeros, so "~qz012" is not one of ours.
    if (digits[0] == u'0')
        return false;
    for (char16_t c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

namespace {

template <class Name>
Platform::THandle OpenBesideClaim(const Name& name, uint16_t mode)
{
    const Platform::THandle plain = Platform::FileOpen(name, mode);
    if (plain != Platform::InvalidHandle)
        return plain;
    // Kept before the second open and the close, which may change the last error; the caller must
    // see why the plain open failed.
    const uint32_t why = Platform::GetLastError();
    const Platform::THandle h = Platform::FileOpen(name, mode | Platform::fmShareDelete);
    // Sharing delete gets past other holders too, so the handle is kept only when the file proves
    // to be held by a claim of this process.
    if (h != Platform::InvalidHandle && HeldClaimFile(h))
        return h;
    if (h != Platform::InvalidHandle)
        Platform::FileClose(h);
    Platform::SetLastError(why);
    return Platform::InvalidHandle;
}

} // namespace

Platform::THandle FileOpenBesideClaim(const AnsiString& name, uint16_t mode) { return OpenBesideClaim(name, mode); }
Platform::THandle FileOpenBesideClaim(const WideString& name, uint16_t mode) { return OpenBesideClaim(name, mode); }
