// A value below 0x10000 (a UTF-16 code unit, a code page's character) written as UTF-8 writes it
// alone: one to three bytes. Header only, so the self-extractor stub builds it too.
#pragma once

#include <string>

inline void AppendUtf8Unit(std::string& out, char32_t unit)
{
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}
