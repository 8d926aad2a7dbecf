// Ini files: each change loads the file, parses it into lines (IniText.cpp) and stores it back whole.
#include "rtl/IniFiles.h"

#include "rtl/IniLines.h"
#include "rtl/Platform.h"
#include "rtl/TempName.h"

using namespace IniLines;

namespace {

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
bool LoadFile(const WideString& name, AnsiString& bytes)
{
    bytes.clear();
    Platform::THandle h = Platform::FileOpen(name, Platform::fmOpenRead | Platform::fmShareDenyNone);
    if (h == Platform::InvalidHandle)
        return false;
    char buffer[16384];
    for (;;) {
        int32_t n = Platform::FileRead(h, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    Platform::FileClose(h);
    return true;
}

TIniText Load(const WideString& name)
{
    AnsiString bytes;
    LoadFile(name, bytes);
    TIniText ini;
    ini.Parse(bytes);
    return ini;
}

// The whole text goes to a new file of our own beside the file the name leads to (through a link,
// which stays), and replaces it only once complete: a write that fails half-way (disk full, file
// locked) leaves the old file as it was. The new file takes the old one's attributes and security;
// one marked read-only is not replaced at all. Once the old file is gone, the new one is never
// removed: where it can't take the old one's name, it stays under its own, which the error names.
void Store(const WideString& name, const TIniText& ini)
{
    WideString target;
    if (!Platform::FinalFileName(name, target))
        throw EIniFileException(name);
    const int32_t attr = Platform::FileGetAttr(target);
    if (attr != -1 && (attr & Platform::faReadOnly))
        throw EIniFileReadOnly(name);
    const AnsiString bytes = ini.Text();
    WideString temp;
    Platform::THandle h = CreateTempBeside(target, temp);
    if (h == Platform::InvalidHandle)
        throw EIniFileException(name);
    const bool written = (bytes.empty() || Platform::FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                                               static_cast<int32_t>(bytes.size())) &&
                         Platform::FileFlush(h);
    Platform::FileClose(h);
    const Platform::TReplaced replaced =
        written ? Platform::FileReplaceKeeping(temp, target) : Platform::TReplaced::NotReplaced;
    if (replaced == Platform::TReplaced::Done)
        return;
    if (replaced == Platform::TReplaced::OldGone)
        throw EIniFileKept(name, temp);
    Platform::FileDelete(temp);
    throw EIniFileException(name);
}

} // namespace

EIniFileException::EIniFileException(WideString fileName)
    : EIniFileException(fileName, u"Unable to write to " + fileName)
{}

EIniFileException::EIniFileException(WideString fileName, WideString message)
    : Exception(WideToAnsi(message)), FFileName(std::move(fileName)), FWideMessage(std::move(message))
{}

EIniFileKept::EIniFileKept(WideString fileName, WideString keptName)
    : EIniFileException(fileName, u"Unable to write to " + fileName + u"; the settings are kept whole in " + keptName),
      FKeptName(std::move(keptName))
{}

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

TIniFile::TIniFile(const AnsiString& fileName) : FFileName(AnsiToWide(fileName)) {}

bool TIniFile::ValueReadsBack(std::string_view value)
{
    if (value.size() > MaxValueLength || OneLine(value).size() != value.size() || TrimBlanks(value) != value)
        return false;
    return value.size() < 2 || !(value.front() == '"' || value.front() == '\'') || value.back() != value.front();
}

bool TIniFile::IsBlank() const
{
    AnsiString bytes;
    if (!LoadFile(FFileName, bytes))
        return false;
    TIniText ini;
    ini.Parse(bytes);
    return ini.IsBlank();
}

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
