// Text and path checks the window programs share.
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

// True when any character of chars occurs in text.
bool ContainsAnyChar(const WideString& text, const WideString& chars);
// How many times c occurs in text (16-bit units compared exactly).
int CountChar(char16_t c, const WideString& text);
// A syntactic test of a file path; never touches the file system.
bool IsValidFilePath(const WideString& path);

// The message for an output that names a device.
inline constexpr char16_t SDeviceName[] = u"'%s' is a device name, not a file name.";
// A full name (as the system makes one) that is a device, not a file: the system turns a reserved
// name such as NUL, CON or COM1, also with an extension and in any folder, into "\\.\NUL".
bool IsDeviceFullName(std::u16string_view fullName);
// A path the system takes for a device (NUL, CON, AUX, PRN, COM1-9, LPT1-9, CONIN$, CONOUT$, bare,
// with an extension or in a folder): writing there would reach the device, not a file. Asks the
// system for the path's full name, so it is the system's own rule, whatever its version.
bool IsDeviceName(const WideString& path);
