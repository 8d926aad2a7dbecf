// What a Tessaly job hands to mkisofs and reads back from it: the parameters, the volume label
// made from the start time, and the progress in an output line.
#pragma once

#include "rtl/SysUtils.h"

#include <optional>
#include <string_view>
#include <vector>

// Exit code that marks a job ended by the user's cancel.
constexpr uint32_t MkIsoCancelCode = 19820323;
// The tool's file name, beside the program.
inline constexpr char16_t SMkIsoFileName[] = u"mkisofs.exe";

// value in double quotes so that it reaches the program as typed under the standard argument
// rules: an embedded quote is escaped and the backslashes in front of a quote (the closing one
// included) are doubled; other backslashes stay single.
WideString QuoteArgument(std::u16string_view value);

// -V <label> -o <output> -l -J -joliet-long -R -udf <input>, each value quoted as above.
WideString MkIsoParameters(std::u16string_view volumeLabel, std::u16string_view outputFile,
                           std::u16string_view inputFolder);

// The label for a job without one: "yymmddhhnn" of the given local time.
WideString DateTimeLabel(int year, int month, int day, int hour, int minute);

// The run-time library's text-to-number conversion: blanks around, an optional sign, digits with
// decimalSeparator, an optional exponent; nothing else. False when the text is no such number.
bool TextToFloat(std::string_view text, char decimalSeparator, double& value);

// The percentage in an output line: the number in front of its first "%", held as a
// single-precision value and truncated toward zero (kept inside the 32-bit range). The tool
// writes "12.34", so a "." is always a decimal point; the user's separator is read as one too.
// None when the line has no "%" or the text in front of it is no number.
std::optional<int32_t> LineProgress(std::string_view line, char userDecimalSeparator);

// What the bar and the taskbar show for a percentage.
inline int ClampPercent(int32_t percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

// The folder's last name, as an empty volume label takes it: the text after the last backslash
// or colon (empty for a drive root).
WideString FolderLastName(std::u16string_view folder);

// The log of a tool that could not be started: its path, then the system's reason line by line.
std::vector<WideString> StartFailureLog(std::u16string_view tool, std::u16string_view reason);

// The input folder as the check table uses it: a drive letter with its colon gets a backslash.
WideString DriveRootInput(const WideString& input);
