// The inner form of a UTF-16 ini file's text: its code units one by one, as UTF-8 would write each.
#include "rtl/IniLines.h"
#include "rtl/Utf8Unit.h"

namespace IniLines {

AnsiString UnitsToInner(std::u16string_view units)
{
    AnsiString out;
    out.reserve(units.size());
    for (char16_t unit : units)
        AppendUtf8Unit(out, unit);
    return out;
}

WideString InnerToUnits(std::string_view inner)
{
    WideString out;
    out.reserve(inner.size());
    size_t i = 0;
    auto cont = [&](size_t at) { return at < inner.size() && (static_cast<unsigned char>(inner[at]) & 0xC0) == 0x80; };
    while (i < inner.size()) {
        const auto b = static_cast<unsigned char>(inner[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            out += static_cast<char16_t>(((b & 0x1F) << 6) | (inner[i + 1] & 0x3F));
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            out += static_cast<char16_t>(((b & 0x0F) << 12) | ((inner[i + 1] & 0x3F) << 6) | (inner[i + 2] & 0x3F));
            i += 3;
        } else {
            out += u'\xFFFD'; // not made by AppendUtf8Unit; never expected
            i += 1;
        }
    }
    return out;
}

} // namespace IniLines
