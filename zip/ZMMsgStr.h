// Numbered messages: the built-in US English table, optional language tables from the
// program's resources, and an application hook. Process-wide and unguarded: select and
// look up from one thread at a time.
#pragma once

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

// An expanded table: the .res image as 16-bit words, ended by one extra 0xFFFF word.
using TMessageTableWords = std::vector<uint16_t>;

// May replace the text of a message (given by reference); an empty text is ignored.
using TMessageTextHook = std::function<void(int32_t number, AnsiString& text)>;
extern TMessageTextHook MessageTextHook;

// The text of a message, never empty ("Resource missing for N" when no table holds it).
AnsiString MessageText(int32_t number);
// MessageText(number) formatted once with typed arguments (EConvertError on a mismatch).
AnsiString MessageTextFmt(int32_t number, std::initializer_list<TVarRec> args);

// Makes a language current: "US", "1033", "" -> built-in table; "*" -> the user's default
// locale; a name or LANGID -> the RCDATA 11610 resource of the program, when present.
// Returns the name of the table that was loaded, "" when the built-in table is in effect.
AnsiString SelectMessageLanguage(const AnsiString& request);
// The same, with the language resource given as a stream (nullptr: none).
AnsiString SelectMessageLanguageFrom(const AnsiString& request, TStream* languages);
// Index 0: the current language name, or "US: default"; negative: "US: default".
AnsiString LanguageInfo(int32_t index);
int32_t CurrentMessageLanguageId();

// Table machinery, exposed for tests and tools.
// Reads one packed table from source's position; returns its LANGID, 0 (target empty) on failure.
int32_t LoadPackedTable(TMessageTableWords& target, TStream& source);
// The string of number in an expanded table, CR LF line ends; "" when not found.
AnsiString FindTableString(const TMessageTableWords& words, int32_t number);
// Leading identifier of a language request, upper-cased ("de-CH" -> "DE").
AnsiString LanguageToken(std::string_view request);
// Scans back-to-back packed tables for a language (by id when id != 0, else by name);
// on a match sets name and id and leaves the stream at the entry's start.
bool FindLanguageEntry(TStream& stream, AnsiString& name, int32_t& id);
