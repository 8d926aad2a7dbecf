// Splitting a command line into arguments, the same way in every program.
#pragma once

#include "SysUtils.h"

#include <vector>

// Arguments are separated by blanks and control characters; a double quote toggles quoting and is
// dropped; a backslash is an ordinary character ("D:\Menus\" gives D:\Menus\). Empty quote pairs
// in front of an argument are skipped. The first element is the program's own name.
std::vector<WideString> SplitCommandLine(std::u16string_view line);
std::vector<AnsiString> SplitCommandLine(std::string_view line);
