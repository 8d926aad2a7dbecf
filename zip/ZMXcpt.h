// The zip component's one exception: a ready text, the message number it came from,
// and whether the text is meant for a dialog.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <initializer_list>

class EZipMaster : public Exception {
public:
    EZipMaster(AnsiString text, bool display, int32_t number)
        : Exception(std::move(text)), FDisplay(display), FMessageNumber(number)
    {
    }

    // Text as given, number 0.
    static EZipMaster CreateText(const AnsiString& text, bool display);
    // Text of number formatted once with args; shown.
    static EZipMaster CreateNumberArgs(int32_t number, std::initializer_list<TVarRec> args);
    // Text of number, unformatted.
    static EZipMaster CreateNumber(int32_t number, bool display);
    // Text of number formatted with one integer; shown.
    static EZipMaster CreateNumberInt(int32_t number, int8_t value);
    // Text of number formatted with one string; shown.
    static EZipMaster CreateNumberStr(int32_t number, const AnsiString& text);
    // Text of number + "%s", formatted with text and SystemErrorSuffix(errorCode); shown.
    static EZipMaster CreateNumberSysErr(int32_t number, const AnsiString& text, int32_t errorCode);

    bool Display() const noexcept { return FDisplay; }
    int32_t MessageNumber() const noexcept { return FMessageNumber; }

private:
    bool FDisplay;
    int32_t FMessageNumber;
};

// "Cannot write to %s": the component's own failure to write a file, followed by the system's reason
// (CreateNumberSysErr) when the system gave one.
constexpr int32_t CannotWriteMessage = 11051;

// "" for codes below 1, else " <HEX:system text>" with the system text's trailing
// blanks, control characters and dots removed.
AnsiString SystemErrorSuffix(int32_t errorCode);
