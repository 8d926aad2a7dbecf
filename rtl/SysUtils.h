// Run-time basics: string kinds, the exception family and typed formatting.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

// Text in the system ANSI code page (names handed to the zip engine, Kaveli's strings).
using AnsiString = std::string;
// UTF-16 text, the window programs' own.
using WideString = std::u16string;

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
    const AnsiString& Message() const noexcept { return FMessage; }
    void SetMessage(AnsiString message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    AnsiString FMessage;
};

#define QU_DECLARE_EXCEPTION(Name, Base)     \
    class Name : public Base {               \
    public:                                  \
        using Base::Base;                    \
    }

QU_DECLARE_EXCEPTION(EConvertError, Exception);
QU_DECLARE_EXCEPTION(EOutOfMemory, Exception);
QU_DECLARE_EXCEPTION(EStreamError, Exception);
QU_DECLARE_EXCEPTION(EReadError, EStreamError);
QU_DECLARE_EXCEPTION(EWriteError, EStreamError);
QU_DECLARE_EXCEPTION(EFOpenError, EStreamError);
QU_DECLARE_EXCEPTION(EFCreateError, EStreamError);

// One typed argument of Format: the value's kind travels with it, so a text never
// meets an argument of the wrong kind unnoticed.
class TVarRec {
public:
    enum class Kind { Int, Str };
    TVarRec(int v) : FKind(Kind::Int), FInt(v) {}
    TVarRec(long v) : FKind(Kind::Int), FInt(v) {}
    TVarRec(long long v) : FKind(Kind::Int), FInt(v) {}
    TVarRec(unsigned v) : FKind(Kind::Int), FInt(v) {}
    TVarRec(unsigned long v) : FKind(Kind::Int), FInt(static_cast<int64_t>(v)) {}
    TVarRec(unsigned long long v) : FKind(Kind::Int), FInt(static_cast<int64_t>(v)) {}
    TVarRec(signed char v) : FKind(Kind::Int), FInt(v) {}
    TVarRec(short v) : FKind(Kind::Int), FInt(v) {}
    TVarRec(const char* s) : FKind(Kind::Str), FStr(s ? s : "") {}
    TVarRec(std::string_view s) : FKind(Kind::Str), FStr(s) {}
    TVarRec(const AnsiString& s) : FKind(Kind::Str), FStr(s) {}

    Kind GetKind() const { return FKind; }
    int64_t AsInt() const { return FInt; }
    std::string_view AsStr() const { return FStr; }

private:
    Kind FKind;
    int64_t FInt = 0;
    std::string_view FStr;
};

// printf-like formatting with checked arguments: %s %d %u %x %X %% with optional
// '-' flag, width and precision ("%.1d"). A placeholder whose argument is missing or of
// the wrong kind raises EConvertError; argument texts are inserted, never formatted again.
AnsiString Format(std::string_view format, std::initializer_list<TVarRec> args);

AnsiString IntToStr(int64_t value);
AnsiString IntToHex(uint64_t value, int digits);
// Whole-string decimal (optionally signed) or "$"/"0x" hexadecimal conversion to 32 bits.
bool TryStrToInt(std::string_view text, int32_t& value);
AnsiString UpperCase(std::string_view text); // ASCII letters only
AnsiString LowerCase(std::string_view text); // ASCII letters only
bool SameText(std::string_view a, std::string_view b); // ASCII case-insensitive
AnsiString Trim(std::string_view text);             // drops bytes <= ' ' at both ends

// Wide texts of the window programs.
// Each "%s" takes the next argument, "%%" gives "%"; argument texts are inserted as they are. A
// placeholder without argument, or any other placeholder, raises EConvertError.
WideString WideFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args);
WideString WideTrim(std::u16string_view text);       // drops blanks and control characters (<= ' ') at both ends
WideString WideTrimBlanks(std::u16string_view text); // drops blanks (' ' only) at both ends
