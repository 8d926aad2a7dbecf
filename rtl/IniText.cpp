// The parsed form of an ini file: its lines kept as read, changed one by one.
#include "rtl/IniFiles.h"

#include "rtl/IniLines.h"
#include "rtl/Platform.h"

using namespace IniLines;

namespace {

bool StartsWithMark(std::string_view text)
{
    return text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF" || text.substr(0, 3) == "\xEF\xBB\xBF";
}

bool IsUtf16(TIniEncoding encoding) { return encoding == TIniEncoding::Utf16LE || encoding == TIniEncoding::Utf16BE; }

} // namespace

// Splits the text into lines that keep their bytes in Raw and Eol, so that Text can join them
// again unchanged; the names beside them serve the searches.
void TIniText::Parse(std::string_view bytes)
{
    FLines.clear();
    FTail.clear();
    // The marks the profile calls go by; without one the file is in the code page.
    AnsiString inner;
    std::string_view text = bytes;
    if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
        FEncoding = bytes[0] == '\xFF' ? TIniEncoding::Utf16LE : TIniEncoding::Utf16BE;
        const bool little = FEncoding == TIniEncoding::Utf16LE;
        WideString units;
        units.reserve(bytes.size() / 2);
        size_t i = 2;
        // Takes two bytes a turn and leaves an odd last one to FTail. After a little-endian mark,
        // the bytes 41 00 42 give the unit 0x0041, and the lone 42 becomes the tail.
        for (; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            units += static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
        }
        FTail = AnsiString(bytes.substr(i));
        inner = UnitsToInner(units);
        // From here on text is a view into inner, so inner has to live until the loop below has
        // copied each line.
        text = inner;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        FEncoding = TIniEncoding::Utf8;
        text = bytes.substr(3);
    } else {
        FEncoding = TIniEncoding::Ansi;
    }

    FEol = "\r\n";
    bool eolSeen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        // Takes \r\n, \n or \r as one line end; \r\r\n is a \r and then an empty line with \r\n.
        // Text that closes with a line end gets no extra empty line.
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
        const std::string_view eol = text.substr(end, pos - end);
        if (!eolSeen && !eol.empty()) {
            FEol = AnsiString(eol);
            eolSeen = true;
        }

        Line line;
        line.Raw = AnsiString(raw);
        line.Eol = AnsiString(eol);
        std::string_view t = TrimBlanks(raw);
        if (!t.empty() && t.front() == '[') {
            t.remove_prefix(1);
            size_t close = t.find(']');
            line.IsSection = true;
            // What follows the closing bracket is ignored, and without one the rest of the line is
            // the name: "[ Main ] x" and "[Main" both give Main.
            line.Section = AnsiString(TrimBlanks(close == std::string_view::npos ? t : t.substr(0, close)));
        } else if (!t.empty() && t.front() != ';') {
            // The first '=' divides name from value, so "a=b=c" is key a with value b=c. A line
            // without '=' or without a name stays as Raw only, and the key searches pass over it.
            size_t eq = t.find('=');
            if (eq != std::string_view::npos) {
                std::string_view key = TrimBlanks(t.substr(0, eq));
                if (!key.empty()) {
                    line.IsKey = true;
                    line.Key = AnsiString(key);
                }
            }
        }
        FLines.push_back(std::move(line));
    }
}

AnsiString TIniText::Text() const
{
    AnsiString inner;
    for (const Line& line : FLines) {
        inner += line.Raw;
        inner += line.Eol;
    }
    if (FEncoding == TIniEncoding::Ansi)
        return inner;
    if (FEncoding == TIniEncoding::Utf8)
        return "\xEF\xBB\xBF" + inner;
    const bool little = FEncoding == TIniEncoding::Utf16LE;
    AnsiString out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : InnerToUnits(inner)) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out + FTail;
}

bool TIniText::IsBlank() const
{
    for (const Line& line : FLines)
        if (!TrimBlanks(line.Raw).empty())
            return false;
    return FTail.empty();
}

// Brings a caller's name or value into the form the lines are held in, so that the two can be
// compared. The Unicode forms differ for a surrogate pair: two separate units in a UTF-16 file,
// one four-byte sequence in a UTF-8 one.
AnsiString TIniText::Inner(std::string_view text) const
{
    if (FEncoding == TIniEncoding::Ansi)
        return AnsiString(text);
    return IsUtf16(FEncoding) ? UnitsToInner(AnsiToWide(text)) : WideToUtf8(AnsiToWide(text));
}

std::optional<AnsiString> TIniText::Outer(std::string_view inner) const
{
    if (FEncoding == TIniEncoding::Ansi)
        return AnsiString(inner);
    return WideToAnsiExact(IsUtf16(FEncoding) ? InnerToUnits(inner) : Utf8ToWide(inner));
}

// Expects the name in inner form. Where several headers share a name, the first one from `from` on
// is found, so Find, Keys, Set and DeleteKey work on the first such section.
long TIniText::SectionIndex(std::string_view section, size_t from) const
{
    for (size_t i = from; i < FLines.size(); ++i)
        if (FLines[i].IsSection && SameText(FLines[i].Section, section))
            return static_cast<long>(i);
    return -1;
}

size_t TIniText::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < FLines.size() && !FLines[i].IsSection)
        ++i;
    return i;
}

// A key line's whole value: blanks and enclosing quotes dropped; nothing when the code page can't
// hold it exactly.
std::optional<AnsiString> TIniText::LineValue(const Line& line) const
{
    std::string_view t = TrimBlanks(line.Raw);
    std::string_view v = TrimBlanks(t.substr(t.find('=') + 1));
    // At least two characters, so a lone quote stays. Only one pair goes, and blanks inside it
    // survive.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return Outer(v);
}

// The first line with the key decides. If the code page can't hold its value, the search ends
// there; on false, `value` keeps what the caller had in it.
bool TIniText::Find(std::string_view section, std::string_view key, AnsiString& value) const
{
    long s = SectionIndex(Inner(section));
    if (s < 0)
        return false;
    const AnsiString innerKey = Inner(key);
    for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(static_cast<size_t>(s)); i < end; ++i) {
        const Line& line = FLines[i];
        if (line.IsKey && SameText(line.Key, innerKey)) {
            const std::optional<AnsiString> outer = LineValue(line);
            if (!outer)
                return false;
            // The cut applies only to what is handed out; the comparison in Set works with the
            // whole value.
            value = outer->substr(0, TIniFile::MaxValueLength);
            return true;
        }
    }
    return false;
}

std::vector<AnsiString> TIniText::Keys(std::string_view section) const
{
    std::vector<AnsiString> keys;
    long s = SectionIndex(Inner(section));
    if (s < 0)
        return keys;
    for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(static_cast<size_t>(s)); i < end; ++i)
        if (FLines[i].IsKey)
            if (std::optional<AnsiString> key = Outer(FLines[i].Key))
                keys.push_back(std::move(*key));
    return keys;
}

std::vector<AnsiString> TIniText::Sections() const
{
    std::vector<AnsiString> sections;
    for (const Line& line : FLines)
        if (line.IsSection)
            if (std::optional<AnsiString> section = Outer(line.Section))
                sections.push_back(std::move(*section));
    return sections;
}

// A new line takes the file's line end; a last line that had none gets one before it.
void TIniText::Insert(size_t at, Line line)
{
    if (at > 0 && FLines[at - 1].Eol.empty())
        FLines[at - 1].Eol = FEol;
    line.Eol = FEol;
    // Shifts the lines from `at` on, so indexes and references to them taken earlier no longer
    // hold.
    FLines.insert(FLines.begin() + static_cast<long>(at), std::move(line));
}

void TIniText::Set(std::string_view outerSection, std::string_view outerKey, std::string_view outerValue)
{
    const AnsiString innerSection = Inner(outerSection), innerKey = Inner(outerKey), innerValue = Inner(outerValue);
    std::string_view section = TrimBlanks(OneLine(innerSection));
    std::string_view key = TrimBlanks(OneLine(innerKey));
    std::string_view value = OneLine(innerValue);
    // A name that would read back as something else (a section line, a comment, a different key
    // or section) is not written: it must not change the file's structure.
    if (key.empty() || key.front() == '[' || key.front() == ';' || key.find('=') != std::string_view::npos ||
        section.find(']') != std::string_view::npos)
        return;
    long s = SectionIndex(section);
    if (s < 0) {
        // A blank line sets the new section off, unless the file is empty or already ends with
        // one.
        if (!FLines.empty() && !TrimBlanks(FLines.back().Raw).empty())
            Insert(FLines.size(), Line{});
        Line header;
        header.Raw.append("[").append(section).append("]");
        header.Section = AnsiString(section);
        header.IsSection = true;
        Insert(FLines.size(), std::move(header));
        s = static_cast<long>(FLines.size()) - 1;
    }
    size_t end = SectionEnd(static_cast<size_t>(s));
    size_t insertAt = static_cast<size_t>(s) + 1;
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i) {
        Line& line = FLines[i];
        if (!line.IsKey)
            continue;
        if (SameText(line.Key, key)) {
            // A line that already reads as this value stays as the user wrote it.
            const std::optional<AnsiString> now = LineValue(line), wanted = Outer(value);
            // The file's spelling of the key stays, while blanks and quotes around the old value
            // go: "  Width = 5" set to 6 becomes "Width=6". Eol is untouched. A value the code
            // page can't hold counts as different.
            if (!now || !wanted || *now != *wanted)
                line.Raw = line.Key + "=" + AnsiString(value);
            return;
        }
        // Remembers the place after the last key, so that a new key joins the others and comments
        // or blank lines closing the section stay below it. Without keys it goes right under the
        // header.
        insertAt = i + 1;
    }
    Line line;
    line.Key = AnsiString(key);
    line.IsKey = true;
    line.Raw = line.Key + "=" + AnsiString(value);
    Insert(insertAt, std::move(line));
}

// A last line's missing line end stays missing when the line goes.
void TIniText::EraseLine(size_t at)
{
    if (at + 1 == FLines.size() && FLines[at].Eol.empty() && at > 0)
        FLines[at - 1].Eol.clear();
    FLines.erase(FLines.begin() + static_cast<long>(at));
}

// The section at `header` loses its header and entries, up to its last key; comments and blank
// lines after that belong to what follows. Of two blank separators that meet, or one left at the
// end, the one before goes with the section.
void TIniText::EraseAt(size_t header)
{
    size_t last = header;
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
        if (FLines[i].IsKey)
            last = i;
    size_t first = header;
    const size_t after = last + 1;
    const bool blankAfter = after == FLines.size() || TrimBlanks(FLines[after].Raw).empty();
    // For [A], x=1, blank, [B], y=2, blank, [C], erasing B has header 3, last 4 and after 5; the
    // blank at 2 goes too, and one blank is left between x=1 and [C]. With a comment at 5, the
    // blank at 2 would stay.
    if (first > 0 && blankAfter && TrimBlanks(FLines[first - 1].Raw).empty())
        --first;
    // A file that ended without a line end still does.
    if (after == FLines.size() && FLines[last].Eol.empty() && first > 0)
        FLines[first - 1].Eol.clear();
    FLines.erase(FLines.begin() + static_cast<long>(first), FLines.begin() + static_cast<long>(after));
    // A code-page file must not come to start with what reads as a Unicode mark: a blank line stays
    // in front of it.
    if (first == 0 && FEncoding == TIniEncoding::Ansi && !FLines.empty() && StartsWithMark(FLines.front().Raw)) {
        Line blank;
        blank.Eol = FEol;
        FLines.insert(FLines.begin(), std::move(blank));
    }
}

bool TIniText::EraseSection(std::string_view outerSection)
{
    const AnsiString section = Inner(outerSection);
    bool erased = false;
    // Searches anew each time, since EraseAt shifts the lines. Each round removes at least the
    // header it found, so the loop ends.
    for (long s; (s = SectionIndex(section)) >= 0; erased = true)
        EraseAt(static_cast<size_t>(s));
    return erased;
}

// Later sections of the same name go first, then key lines here are matched with entries or
// removed, and entries left over are added. With a=1, b=2 in the file and b=3, c=4 wanted, a goes,
// b is rewritten where it stands and c follows it.
void TIniText::ReplaceSection(std::string_view outerSection,
                              const std::vector<std::pair<AnsiString, AnsiString>>& entries)
{
    if (entries.empty()) {
        EraseSection(outerSection);
        return;
    }
    const AnsiString section = Inner(outerSection);
    const long s = SectionIndex(section);
    if (s >= 0) {
        // One section of that name: later ones go.
        for (long later; (later = SectionIndex(section, static_cast<size_t>(s) + 1)) >= 0;)
            EraseAt(static_cast<size_t>(later));
        std::vector<bool> placed(entries.size(), false);
        // The end is worked out anew on each turn because EraseLine shortens the section.
        for (size_t i = static_cast<size_t>(s) + 1; i < SectionEnd(static_cast<size_t>(s));) {
            Line& line = FLines[i];
            if (!line.IsKey) {
                ++i;
                continue;
            }
            size_t e = 0;
            while (e < entries.size() && (placed[e] || !SameText(line.Key, Inner(entries[e].first))))
                ++e;
            if (e == entries.size()) {
                EraseLine(i);
                // The next line has moved up to i, so i stays.
                continue;
            }
            placed[e] = true;
            Set(outerSection, entries[e].first, entries[e].second);
            ++i;
        }
        for (size_t e = 0; e < entries.size(); ++e)
            if (!placed[e])
                Set(outerSection, entries[e].first, entries[e].second);
        return;
    }
    // The first entry that Set accepts creates the header, and the later ones find it.
    for (const auto& [key, value] : entries)
        Set(outerSection, key, value);
}

// Removes the first match only: a later line with the same key in that section is then the one
// Find reads.
bool TIniText::DeleteKey(std::string_view outerSection, std::string_view outerKey)
{
    const AnsiString key = Inner(outerKey);
    long s = SectionIndex(Inner(outerSection));
    if (s < 0)
        return false;
    for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(static_cast<size_t>(s)); i < end; ++i)
        if (FLines[i].IsKey && SameText(FLines[i].Key, key)) {
            EraseLine(i);
            return true;
        }
    return false;
}
