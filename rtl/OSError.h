// The run-time library's operating-system error: the system's error code and its text.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>

class EOSError : public Exception {
public:
    EOSError(AnsiString message, uint32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    uint32_t ErrorCode;
};

// "System Error.  Code: <n>." and the system's text for the code on the next line.
AnsiString OSErrorMessage(uint32_t code);
// Raises EOSError for the calling thread's last error code.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t code);
