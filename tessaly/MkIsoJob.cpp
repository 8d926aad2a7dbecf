/*
 * Turns a job's values into the mkisofs command line, and the tool's output back into percentages
 * and log text. MkIsoParameters passes each value through QuoteArgument, while LineProgress cuts a
 * line at its percent sign and lets TextToFloat judge what stands in front. No state is kept
 * between calls, so they need no particular order.
 */
#include "tessaly/MkIsoJob.h"

#include <cmath>
#include <cstdlib>

WideString QuoteArgument(std::u16string_view value)
{
    WideString out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : value) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // The run is doubled and one more backslash escapes the quote: two backslashes and a
            // quote become five and a quote.
            out.append(backslashes * 2 + 1, u'\\');
            out += u'"';
        } else {
            out.append(backslashes, u'\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

WideString MkIsoParameters(std::u16string_view volumeLabel, std::u16string_view outputFile,
                           std::u16string_view inputFolder)
{
    return u"-V " + QuoteArgument(volumeLabel) + u" -o " + QuoteArgument(outputFile) +
           u" -l -J -joliet-long -R -udf " + QuoteArgument(inputFolder);
}

WideString DateTimeLabel(int year, int month, int day, int hour, int minute)
{
    WideString out;
    // Two digits per part keep the label at ten characters: 2009, 3, 7, 14, 5 gives 0903071405.
    for (int part : {year % 100, month, day, hour, minute}) {
        out += static_cast<char16_t>(u'0' + part / 10 % 10);
        out += static_cast<char16_t>(u'0' + part % 10);
    }
    return out;
}

bool TextToFloat(std::string_view text, char decimalSeparator, double& value)
{
    size_t i = 0;
    const size_t n = text.size();
    auto blank = [](char c) { return c == ' '; };
    while (i < n && blank(text[i]))
        ++i;
    // Rebuilt in the C locale's own form for strtod, after checking the shape ourselves.
    std::string number;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        number += text[i++];
        ++digits;
    }
    if (i < n && text[i] == decimalSeparator) {
        number += '.';
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            ++digits;
        }
    }
    // Digits on either side of the separator are enough: "5." and ".5" pass, a lone "." does not.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        size_t exponentDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    while (i < n && blank(text[i]))
        ++i;
    if (i != n)
        return false;
    value = std::strtod(number.c_str(), nullptr);
    // An exponent such as 1e999 overflows to infinity and is refused, though value has already
    // been overwritten.
    return std::isfinite(value);
}

std::optional<int32_t> LineProgress(std::string_view line, char userDecimalSeparator)
{
    const size_t percent = line.find('%');
    if (percent == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = line.substr(0, percent);
    double number = 0;
    // "12,34" stops at the comma on the first try and passes on the second when the user's
    // separator is a comma.
    if (!TextToFloat(text, '.', number) && !TextToFloat(text, userDecimalSeparator, number))
        return std::nullopt;
    // Rounding to single precision comes before truncation, so 99.9999999 yields 100, not 99.
    const float single = static_cast<float>(number);
    if (!std::isfinite(single))
        return number < 0 ? INT32_MIN : INT32_MAX;
    const double whole = std::trunc(static_cast<double>(single));
    // Both limits are tested before the cast, because converting an out-of-range double to int32_t
    // is undefined.
    if (whole <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    if (whole >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(whole);
}

WideString FolderLastName(std::u16string_view folder)
{
    const size_t cut = folder.find_last_of(u"\\:");
    return WideString(cut == std::u16string_view::npos ? folder : folder.substr(cut + 1));
}

std::vector<WideString> StartFailureLog(std::u16string_view tool, std::u16string_view reason)
{
    std::vector<WideString> lines = {WideFormat(u"Unable to start '%s'.", {tool})};
    size_t start = 0;
    while (start < reason.size()) {
        size_t end = reason.find_first_of(u"\r\n", start);
        if (end == std::u16string_view::npos)
            end = reason.size();
        if (end > start)
            lines.emplace_back(reason.substr(start, end - start));
        // Steps over one break character; in a CR LF pair the LF then gives an empty piece, which
        // is skipped.
        start = end + 1;
    }
    return lines;
}

WideString DriveRootInput(const WideString& input)
{
    // A bare "C:" means the current folder on that drive, not its root.
    if (input.size() == 2 && input[1] == u':')
        return input + u'\\';
    return input;
}
