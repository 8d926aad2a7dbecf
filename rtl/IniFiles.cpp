// Ini files: a small line-keeping parser, stored back whole after each change.
#include "rtl/IniFiles.h"

#include "rtl/Platform.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A line break or NUL in a name or value would split it into lines of its own.
std::string_view OneLine(std::string_view s)
{
    size_t end = s.find_first_of(std::string_view("\r\n\0", 3));
    return end == std::string_view::npos ? s : s.substr(0, end);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a whole file; false when it can't be opened (a missing file reads as empty).
bool LoadFile(const AnsiString& name, AnsiString& text)
{
    text.clear();
    Platform::THandle h = Platform::FileOpen(name, Platform::fmOpenRead | Platform::fmShareDenyNone);
    if (h == Platform::InvalidHandle)
        return false;
    char buffer[16384];
    for (;;) {
        int32_t n = Platform::FileRead(h, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    Platform::FileClose(h);
    return true;
}

TIniText Load(const AnsiString& name)
{
    AnsiString text;
    LoadFile(name, text);
    TIniText ini;
    ini.Parse(text);
    return ini;
}

// The whole text goes to a file beside the old one, which is replaced only once the new one is
// complete: a write that fails half-way (disk full, file locked) leaves the old file as it was.
void Store(const AnsiString& name, const TIniText& ini)
{
    const AnsiString text = ini.Text();
    const AnsiString temp = name + ".tmp";
    Platform::THandle h = Platform::FileCreate(temp, Platform::fmShareExclusive);
    bool ok = h != Platform::InvalidHandle;
    if (ok) {
        ok = (text.empty() || Platform::FileWrite(h, text.data(), static_cast<int32_t>(text.size())) ==
                                  static_cast<int32_t>(text.size())) &&
             Platform::FileFlush(h);
        Platform::FileClose(h);
        ok = ok && Platform::FileReplace(temp, name);
        if (!ok)
            Platform::FileDelete(temp);
    }
    if (!ok)
        throw EIniFileException(Format("Unable to write to %s", {name}));
}

} // namespace

int32_t IniStrToIntDef(std::string_view text, int32_t defaultValue)
{
    std::string_view s = text;
    bool hexPrefix = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hexPrefix)
        s.remove_prefix(2);

    size_t i = 0;
    if (!hexPrefix)
        while (i < s.size() && s[i] == ' ')
            ++i;
    bool negative = false;
    if (!hexPrefix && i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = hexPrefix;
    if (!hex && i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    }
    if (i >= s.size())
        return defaultValue;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (d < 0)
            return defaultValue;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFull)
            return defaultValue;
    }
    if (hex) // hexadecimal spells the 32 bits, sign included
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    if (negative) {
        if (value > 0x80000000ull)
            return defaultValue;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 0x7FFFFFFFull)
        return defaultValue;
    return static_cast<int32_t>(value);
}

// ---- TIniText ----

void TIniText::Parse(std::string_view text)
{
    FLines.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;

        Line line;
        line.Raw = AnsiString(raw);
        std::string_view t = TrimBlanks(raw);
        if (!t.empty() && t.front() == '[') {
            t.remove_prefix(1);
            size_t close = t.find(']');
            line.IsSection = true;
            line.Section = AnsiString(TrimBlanks(close == std::string_view::npos ? t : t.substr(0, close)));
        } else if (!t.empty() && t.front() != ';') {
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
    AnsiString out;
    for (const Line& line : FLines) {
        out += line.Raw;
        out += "\r\n";
    }
    return out;
}

long TIniText::SectionIndex(std::string_view section) const
{
    for (size_t i = 0; i < FLines.size(); ++i)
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

bool TIniText::Find(std::string_view section, std::string_view key, AnsiString& value) const
{
    long s = SectionIndex(section);
    if (s < 0)
        return false;
    for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(static_cast<size_t>(s)); i < end; ++i) {
        const Line& line = FLines[i];
        if (line.IsKey && SameText(line.Key, key)) {
            std::string_view t = TrimBlanks(line.Raw);
            std::string_view v = TrimBlanks(t.substr(t.find('=') + 1));
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            value = AnsiString(v.substr(0, TIniFile::MaxValueLength));
            return true;
        }
    }
    return false;
}

std::vector<AnsiString> TIniText::Keys(std::string_view section) const
{
    std::vector<AnsiString> keys;
    long s = SectionIndex(section);
    if (s < 0)
        return keys;
    for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(static_cast<size_t>(s)); i < end; ++i)
        if (FLines[i].IsKey)
            keys.push_back(FLines[i].Key);
    return keys;
}

std::vector<AnsiString> TIniText::Sections() const
{
    std::vector<AnsiString> sections;
    for (const Line& line : FLines)
        if (line.IsSection)
            sections.push_back(line.Section);
    return sections;
}

void TIniText::Set(std::string_view section, std::string_view key, std::string_view value)
{
    section = TrimBlanks(OneLine(section));
    key = TrimBlanks(OneLine(key));
    value = OneLine(value);
    // A name that would read back as something else (a section line, a comment, a different key
    // or section) is not written: it must not change the file's structure.
    if (key.empty() || key.front() == '[' || key.front() == ';' || key.find('=') != std::string_view::npos ||
        section.find(']') != std::string_view::npos)
        return;
    long s = SectionIndex(section);
    if (s < 0) {
        if (!FLines.empty() && !TrimBlanks(FLines.back().Raw).empty())
            FLines.push_back(Line{});
        Line header;
        header.Raw.append("[").append(section).append("]");
        header.Section = AnsiString(section);
        header.IsSection = true;
        FLines.push_back(std::move(header));
        s = static_cast<long>(FLines.size()) - 1;
    }
    size_t end = SectionEnd(static_cast<size_t>(s));
    size_t insertAt = static_cast<size_t>(s) + 1;
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i) {
        Line& line = FLines[i];
        if (!line.IsKey)
            continue;
        if (SameText(line.Key, key)) {
            line.Raw = line.Key + "=" + AnsiString(value);
            return;
        }
        insertAt = i + 1;
    }
    Line line;
    line.Key = AnsiString(key);
    line.IsKey = true;
    line.Raw = line.Key + "=" + AnsiString(value);
    FLines.insert(FLines.begin() + static_cast<long>(insertAt), std::move(line));
}

bool TIniText::EraseSection(std::string_view section)
{
    bool erased = false;
    for (long s; (s = SectionIndex(section)) >= 0; erased = true) {
        long end = static_cast<long>(SectionEnd(static_cast<size_t>(s)));
        if (s > 0 && TrimBlanks(FLines[static_cast<size_t>(s) - 1].Raw).empty())
            --s; // the blank line that set the section apart goes with it
        FLines.erase(FLines.begin() + s, FLines.begin() + end);
    }
    return erased;
}

bool TIniText::DeleteKey(std::string_view section, std::string_view key)
{
    long s = SectionIndex(section);
    if (s < 0)
        return false;
    for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(static_cast<size_t>(s)); i < end; ++i)
        if (FLines[i].IsKey && SameText(FLines[i].Key, key)) {
            FLines.erase(FLines.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

// ---- TIniFile ----

AnsiString TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    AnsiString value;
    if (Load(FFileName).Find(section, key, value))
        return value;
    return AnsiString(defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    return IniStrToIntDef(ReadString(section, key, ""), defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<AnsiString> TIniFile::ReadSection(std::string_view section) const { return Load(FFileName).Keys(section); }

std::vector<AnsiString> TIniFile::ReadSections() const { return Load(FFileName).Sections(); }

bool TIniFile::SectionExists(std::string_view section) const { return !ReadSection(section).empty(); }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    AnsiString value;
    return Load(FFileName).Find(section, key, value);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    TIniText ini = Load(FFileName);
    ini.Set(section, key, value);
    Store(FFileName, ini);
}

void TIniFile::Update(const std::function<void(TIniText&)>& change)
{
    TIniText ini = Load(FFileName);
    const AnsiString before = ini.Text();
    change(ini);
    if (ini.Text() != before)
        Store(FFileName, ini);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section)
{
    TIniText ini = Load(FFileName);
    if (ini.EraseSection(section))
        Store(FFileName, ini);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    TIniText ini = Load(FFileName);
    if (ini.DeleteKey(section, key))
        Store(FFileName, ini);
}
