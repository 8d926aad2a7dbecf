#include "CommandLine.h"

namespace {

// The quote and the separators are single units in UTF-16 and in every ANSI code page (no
// lead or trail byte is a double quote or below a blank), so one walk serves both.
template <class Char> std::vector<std::basic_string<Char>> Split(std::basic_string_view<Char> line)
{
    std::vector<std::basic_string<Char>> out;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (true) {
            while (i < n && line[i] != 0 && line[i] <= Char(' '))
                ++i;
            if (i + 1 < n && line[i] == Char('"') && line[i + 1] == Char('"'))
                i += 2;
            else
                break;
        }
        if (i >= n || line[i] == 0)
            break;
        std::basic_string<Char> arg;
        bool quoted = false;
        for (; i < n && line[i] != 0; ++i) {
            Char c = line[i];
            if (c == Char('"'))
                quoted = !quoted;
            else if (!quoted && c <= Char(' '))
                break;
            else
                arg += c;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

} // namespace

std::vector<WideString> SplitCommandLine(std::u16string_view line) { return Split(line); }

std::vector<AnsiString> SplitCommandLine(std::string_view line)
{
    // Bytes above 127 are no separators: compare them unsigned.
    std::vector<AnsiString> out;
    std::u16string widened;
    for (char c : line)
        widened += char16_t(static_cast<unsigned char>(c));
    for (const WideString& arg : Split(std::u16string_view(widened))) {
        AnsiString a;
        for (char16_t c : arg)
            a += static_cast<char>(c);
        out.push_back(std::move(a));
    }
    return out;
}
