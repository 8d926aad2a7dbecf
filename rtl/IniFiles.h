// Ini files read and written the way the system's profile calls do it: every call opens the
// file, does its one operation and (for writes) stores the whole file again, so nothing is cached
// and each write reaches the disk at once. Section and key names compare without case.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <functional>
#include <vector>

QU_DECLARE_EXCEPTION(EIniFileException, Exception);

// The run-time library's integer rule for ini values: optional blanks and sign, decimal digits,
// "$" hexadecimal, or "0x"/"0X" hexadecimal when the text is longer than two characters.
// Anything else, or a value outside 32 bits, gives the default.
int32_t IniStrToIntDef(std::string_view text, int32_t defaultValue);

class TIniFile {
public:
    explicit TIniFile(AnsiString fileName) : FFileName(std::move(fileName)) {}

    const AnsiString& FileName() const { return FFileName; }

    // Values longer than this are cut, as a profile read through a fixed buffer would be.
    static constexpr size_t MaxValueLength = 2047;

    AnsiString ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    std::vector<AnsiString> ReadSection(std::string_view section) const; // key names in file order
    std::vector<AnsiString> ReadSections() const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Writes raise EIniFileException ("Unable to write to <file>") when the file can't be stored.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);
    // Several changes stored in one write, or none when they change nothing.
    void Update(const std::function<void(class TIniText&)>& change);

private:
    AnsiString FFileName;
};

// The parsed form, exposed for tests and for callers that hold the text in memory.
class TIniText {
public:
    void Parse(std::string_view text);
    AnsiString Text() const;

    bool Find(std::string_view section, std::string_view key, AnsiString& value) const;
    std::vector<AnsiString> Keys(std::string_view section) const;
    std::vector<AnsiString> Sections() const;
    // Names that can't be read back as themselves (key empty, starting with '[' or ';', holding '=';
    // section holding ']') are not written.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    bool EraseSection(std::string_view section);
    bool DeleteKey(std::string_view section, std::string_view key);

private:
    struct Line {
        AnsiString Raw;     // as read, kept for lines we don't understand
        AnsiString Section; // for a section header: its name
        AnsiString Key;     // for a key line: its name
        bool IsSection = false;
        bool IsKey = false;
    };
    std::vector<Line> FLines;

    long SectionIndex(std::string_view section) const;
    size_t SectionEnd(size_t header) const;
};
