/*
 * Turns a system error code into an EOSError whose message holds the code and the system's text,
 * cut of the blanks and line breaks at its end.
 */
#include "rtl/OSError.h"

#include "rtl/Platform.h"

AnsiString OSErrorMessage(uint32_t code)
{
    AnsiString text = Platform::SysErrorMessage(code);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.pop_back();
    return Format("System Error.  Code: %d.\r\n%s", {static_cast<int64_t>(code), text});
}

void RaiseLastOSError() { RaiseLastOSError(Platform::GetLastError()); }

void RaiseLastOSError(uint32_t code) { throw EOSError(OSErrorMessage(code), code); }
