// What the ini file units share inside rtl: blanks and line breaks in names and values, and the
// inner form of a UTF-16 file's text.
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

namespace IniLines {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A line break or NUL in a name or value would split it into lines of its own.
inline std::string_view OneLine(std::string_view s)
{
    size_t end = s.find_first_of(std::string_view("\r\n\0", 3));
    return end == std::string_view::npos ? s : s.substr(0, end);
}

// A UTF-16 file's text is held as its code units, each written as UTF-8 would write it alone (a
// surrogate pair as two units, a lone surrogate as itself), so that it comes back unit for unit.
AnsiString UnitsToInner(std::u16string_view units);
WideString InnerToUnits(std::string_view inner);

} // namespace IniLines
