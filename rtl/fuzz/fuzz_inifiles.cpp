// Ini text of any bytes (with or without a Unicode mark): parsing, look-ups, edits and the integer
// rule never fail, and a text stored back reads as it was.
#include "rtl/IniFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TIniText ini;
    ini.Parse(text);
    // What is stored unchanged is the very bytes read, line ends and all.
    if (ini.Text() != text)
        __builtin_trap();
    {
        TIniText stored;
        stored.Parse(ini.Text());
        if (stored.Text() != ini.Text() || stored.Encoding() != ini.Encoding())
            __builtin_trap();
    }
    AnsiString value;
    for (const AnsiString& section : ini.Sections())
        for (const AnsiString& key : ini.Keys(section)) {
            if (ini.Find(section, key, value))
                (void)IniStrToIntDef(value, 1);
        }
    (void)IniStrToIntDef(text, 0);
    ini.Set("General", "ShowQNTMessage", text.substr(0, 16));
    auto part = [&](size_t at, size_t n) { return at < text.size() ? text.substr(at, n) : std::string_view(); };
    ini.Set(part(0, 8), part(8, 8), part(16, 32));
    ini.EraseSection("DriveList");
    ini.ReplaceSection(part(48, 8), {{AnsiString(part(56, 1)), AnsiString(part(57, 16))}, {"E", "C:\\Work"}});
    ini.DeleteKey("General", "ShowQNTMessage");
    // What was written reads back the same after a round trip.
    TIniText again;
    again.Parse(ini.Text());
    if (again.Sections().size() != ini.Sections().size() || again.Text() != ini.Text())
        __builtin_trap();
    return 0;
}
