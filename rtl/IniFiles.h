// Ini files read and written the way the system's profile calls do it: every call opens the
// file, does its one operation and (for writes) stores the whole file again, so nothing is cached
// and each write reaches the disk at once. Section and key names compare without case.
//
// A file is text in the code page, or Unicode marked by its byte-order mark (UTF-16 little or big
// endian, UTF-8), as the profile calls read it. Names and values pass in and out in the code page;
// a file keeps its own encoding when written, and every line that is not changed stays as it was,
// byte for byte with its line end; new lines take the file's own line end (CRLF for a new file).
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A write that can't be stored. The message names the file in the code page; WideMessage names it
// exactly, whatever its name.
class EIniFileException : public Exception {
public:
    explicit EIniFileException(WideString fileName);
    const WideString& FileName() const { return FFileName; }
    const WideString& WideMessage() const { return FWideMessage; }

protected:
    EIniFileException(WideString fileName, WideString message);

private:
    WideString FFileName, FWideMessage;
};

// The old file was gone and the new one, whole, could not take its name: the settings stay in the
// new file under its own name.
class EIniFileKept : public EIniFileException {
public:
    EIniFileKept(WideString fileName, WideString keptName);
    const WideString& KeptName() const { return FKeptName; }

private:
    WideString FKeptName;
};

// A settings file marked read-only: it is left as it is rather than replaced behind the mark.
class EIniFileReadOnly : public EIniFileException {
public:
    using EIniFileException::EIniFileException;
};

// The run-time library's integer rule for ini values: optional blanks and sign, decimal digits,
// "$" hexadecimal, or "0x"/"0X" hexadecimal when the text is longer than two characters.
// Anything else, or a value outside 32 bits, gives the default.
int32_t IniStrToIntDef(std::string_view text, int32_t defaultValue);

enum class TIniEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

class TIniFile {
public:
    explicit TIniFile(const AnsiString& fileName);
    explicit TIniFile(WideString fileName) : FFileName(std::move(fileName)) {}

    const WideString& FileName() const { return FFileName; }

    // Values longer than this are cut, as a profile read through a fixed buffer would be.
    static constexpr size_t MaxValueLength = 2047;
    // A value that is written as it is and read back the same: not too long, on one line, without
    // blanks at its ends or quotes around it (which a read drops).
    static bool ValueReadsBack(std::string_view value);

    AnsiString ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    std::vector<AnsiString> ReadSection(std::string_view section) const; // key names in file order
    std::vector<AnsiString> ReadSections() const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The file was read and holds nothing but blank lines (a missing or unreadable file doesn't).
    bool IsBlank() const;

    // Writes raise EIniFileException ("Unable to write to <file>") when the file can't be stored,
    // EIniFileReadOnly when it is marked read-only, EIniFileKept when the old file went but the new
    // one could not take its name. The whole file is written beside the old one,
    // which it replaces only once complete; a name that is a link is written where the link leads
    // (the link stays), and the file keeps its attributes and security.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);
    // Several changes stored in one write, or none when they change nothing.
    void Update(const std::function<void(class TIniText&)>& change);

private:
    WideString FFileName;
};

// The parsed form, exposed for tests and for callers that hold the text in memory.
class TIniText {
public:
    // The file's bytes: its byte-order mark, if any, tells the encoding.
    void Parse(std::string_view bytes);
    // The bytes to store, in the encoding the text was read in (with its mark).
    AnsiString Text() const;
    TIniEncoding Encoding() const { return FEncoding; }
    bool IsBlank() const;

    // A value or name the code page can't hold exactly is not handed out: it reads as missing.
    bool Find(std::string_view section, std::string_view key, AnsiString& value) const;
    std::vector<AnsiString> Keys(std::string_view section) const;
    std::vector<AnsiString> Sections() const;
    // Names that can't be read back as themselves (key empty, starting with '[' or ';', holding '=';
    // section holding ']') are not written.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Erases the section's header and entries (the lines from its header to its last key); what
    // follows them, comments and blank lines before the next section, stays.
    bool EraseSection(std::string_view section);
    bool DeleteKey(std::string_view section, std::string_view key);
    // The section holds these entries and no others, in place: lines that already say the same stay
    // as they are, the rest are rewritten, removed or added. No entries erase the section.
    void ReplaceSection(std::string_view section, const std::vector<std::pair<AnsiString, AnsiString>>& entries);

private:
    // Lines are held in an inner form: the code page's bytes for a code page file, UTF-8 for a
    // Unicode one (a UTF-16 file's code units one by one, so any content comes back unchanged).
    struct Line {
        AnsiString Raw;     // as read, kept for lines we don't understand
        AnsiString Eol;     // its line end as read ("\r\n", "\n", "\r"); empty on a last line without
        AnsiString Section; // for a section header: its name
        AnsiString Key;     // for a key line: its name
        bool IsSection = false;
        bool IsKey = false;
    };
    std::vector<Line> FLines;
    TIniEncoding FEncoding = TIniEncoding::Ansi;
    AnsiString FTail; // an odd last byte of a UTF-16 file, kept
    AnsiString FEol = "\r\n"; // the file's line end (its first), for new lines

    AnsiString Inner(std::string_view text) const;
    std::optional<AnsiString> Outer(std::string_view inner) const;
    long SectionIndex(std::string_view section, size_t from = 0) const;
    size_t SectionEnd(size_t header) const;
    std::optional<AnsiString> LineValue(const Line& line) const;
    void Insert(size_t at, Line line);
    void EraseLine(size_t at);
    void EraseAt(size_t header);
};
