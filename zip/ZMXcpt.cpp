/*
 * Builds the component's exceptions by looking up a numbered message, filling in its arguments
 * where there are any, and storing the finished text with its number and display flag. Failures of
 * the system also get a suffix with the error code and the system's own words.
 */
#include "zip/ZMXcpt.h"

#include "rtl/Platform.h"
#include "zip/ZMMsgStr.h"

namespace {
constexpr size_t SystemTextLimit = 255; // the system text is fetched into 256 characters
}

EZipMaster EZipMaster::CreateText(const AnsiString& text, bool display) { return EZipMaster(text, display, 0); }

EZipMaster EZipMaster::CreateNumberArgs(int32_t number, std::initializer_list<TVarRec> args)
{
    return EZipMaster(MessageTextFmt(number, args), true, number);
}

EZipMaster EZipMaster::CreateNumber(int32_t number, bool display)
{
    return EZipMaster(MessageText(number), display, number);
}

EZipMaster EZipMaster::CreateNumberInt(int32_t number, int8_t value)
{
    return EZipMaster(MessageTextFmt(number, {static_cast<int>(value)}), true, number);
}

EZipMaster EZipMaster::CreateNumberStr(int32_t number, const AnsiString& text)
{
    return EZipMaster(MessageTextFmt(number, {text}), true, number);
}

EZipMaster EZipMaster::CreateNumberSysErr(int32_t number, const AnsiString& text, int32_t errorCode)
{
    // The "%s" is added before formatting and the suffix passed as an argument, so a percent sign
    // in the system's text is not taken for a placeholder.
    return EZipMaster(Format(MessageText(number) + "%s", {text, SystemErrorSuffix(errorCode)}), true, number);
}

AnsiString SystemErrorSuffix(int32_t errorCode)
{
    if (errorCode < 1)
        return {};
    AnsiString text = Platform::SysErrorMessage(static_cast<uint32_t>(errorCode));
    if (text.size() > SystemTextLimit)
        text.resize(SystemTextLimit);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return Format(" <%X:%s>", {errorCode, text});
}
