// Text and path checks the window programs share.
#pragma once

#include "rtl/SysUtils.h"

// True when any character of chars occurs in text.
bool ContainsAnyChar(const WideString& text, const WideString& chars);
// How many times c occurs in text (16-bit units compared exactly).
int CountChar(char16_t c, const WideString& text);
// A syntactic test of a file path; never touches the file system.
bool IsValidFilePath(const WideString& path);
