/*
 * Turns typed values into text and text back into numbers, and folds case and trims. Format reads
 * its format string once from left to right, taking one argument per placeholder, and passes
 * numbers through Digits and the finished piece through Pad. Argument text goes straight to the
 * output, so a percent sign inside it is not read as a placeholder. Bad formats and arguments
 * raise EConvertError, while TryStrToInt reports bad input by its result. The functions share no
 * state.
 */
#include "SysUtils.h"
#include "Platform.h"

#include <algorithm>

namespace {

// Width is a minimum: a longer body comes back uncut, and a width of 0 means none was given. With
// width 5, "ab" becomes "ab" and three blanks when left is set, otherwise three blanks and "ab".
AnsiString Pad(AnsiString body, int width, bool left)
{
    if (width > 0 && static_cast<int>(body.size()) < width) {
        AnsiString fill(static_cast<size_t>(width) - body.size(), ' ');
        body = left ? body + fill : fill + body;
    }
    return body;
}

// Remainders come out lowest digit first, so each goes in at the front: 26 in base 16 gives A,
// then 1, hence "1A". The loop tests at its end so that 0 still yields "0".
AnsiString Digits(uint64_t v, unsigned base, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    AnsiString out;
    do {
        out.insert(out.begin(), set[v % base]);
        v /= base;
    } while (v);
    return out;
}

} // namespace

AnsiString Format(std::string_view format, std::initializer_list<TVarRec> args)
{
    AnsiString out;
    auto next = args.begin();
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = 0;
        // The cap keeps a long run of digits from overflowing int; once 4096 is reached, further
        // digits leave it there. A leading 0 is just a width digit, so "%05d" pads with blanks,
        // not zeros.
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = std::min(width * 10 + (format[i++] - '0'), 4096);
        // -1 means no precision was given, which differs from 0: "%.0s" gives an empty text, "%s"
        // the whole one.
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                precision = std::min(precision * 10 + (format[i++] - '0'), 4096);
        }
        if (i >= format.size())
            throw EConvertError("Format '" + AnsiString(format) + "' invalid or incompatible with argument");
        char kind = format[i++];
        if (next == args.end())
            throw EConvertError("No argument for format '" + AnsiString(format) + "'");
        // Arguments are used strictly in order, one for each placeholder other than "%%"; any left
        // over at the end are ignored.
        const TVarRec& arg = *next++;
        AnsiString body;
        switch (kind) {
        case 's':
        case 'S':
            if (arg.GetKind() != TVarRec::Kind::Str)
                throw EConvertError("Format '" + AnsiString(format) + "' invalid or incompatible with argument");
            body = AnsiString(arg.AsStr());
            if (precision >= 0 && static_cast<size_t>(precision) < body.size())
                body.resize(static_cast<size_t>(precision));
            break;
        case 'd':
        case 'D':
        case 'u':
        case 'U':
        case 'x':
        case 'X': {
            if (arg.GetKind() != TVarRec::Kind::Int)
                throw EConvertError("Format '" + AnsiString(format) + "' invalid or incompatible with argument");
            int64_t v = arg.AsInt();
            bool negative = false;
            uint64_t magnitude;
            if (kind == 'x' || kind == 'X') {
                // Hexadecimal shows the 32-bit pattern of a 32-bit value, as the system formatter does.
                magnitude = (v >= INT32_MIN && v <= UINT32_MAX) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
                body = Digits(magnitude, 16, kind == 'X');
            } else if (kind == 'u' || kind == 'U') {
                // A negative value that fits 32 bits shows as its 32-bit pattern, so -1 gives
                // 4294967295 rather than a twenty-digit number.
                magnitude = (v >= INT32_MIN && v < 0) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
                body = Digits(magnitude, 10, false);
            } else {
                negative = v < 0;
                // Negating in unsigned arithmetic keeps the lowest int64_t well defined, since its
                // magnitude doesn't fit the signed type.
                magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                body = Digits(magnitude, 10, false);
            }
            // Precision is the least number of digits, and the sign is added after the zeros:
            // "%.3d" with -5 gives "-005".
            if (precision > 0 && static_cast<int>(body.size()) < precision)
                body.insert(0, static_cast<size_t>(precision) - body.size(), '0');
            if (negative)
                body.insert(body.begin(), '-');
            break;
        }
        default:
            throw EConvertError("Format '" + AnsiString(format) + "' invalid or incompatible with argument");
        }
        out += Pad(std::move(body), width, left);
    }
    return out;
}

AnsiString IntToStr(int64_t value)
{
    return Format("%d", {static_cast<long long>(value)});
}

// The digit count is a minimum: 0x1A with 4 gives "001A", while a longer number keeps all its
// digits.
AnsiString IntToHex(uint64_t value, int digits)
{
    AnsiString body = Digits(value, 16, true);
    if (static_cast<int>(body.size()) < digits)
        body.insert(0, static_cast<size_t>(digits) - body.size(), '0');
    return body;
}

// Leading blanks are skipped, but a trailing one fails like any other stray character. On false,
// value is left untouched.
bool TryStrToInt(std::string_view text, int32_t& value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or a hexadecimal prefix with no digit after it.
    if (i >= text.size())
        return false;
    uint64_t acc = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        acc = acc * base + d;
        // Checked after each digit, so acc is at most 32 bits wide before the next multiplication
        // and the 64-bit sum can't wrap, however long the text.
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10) {
        // The negative range reaches one further: "-2147483648" is accepted, "2147483648" refused.
        if (negative ? acc > 0x80000000ull : acc > 0x7FFFFFFFull)
            return false;
        value = negative ? static_cast<int32_t>(0 - acc) : static_cast<int32_t>(acc);
    } else {
        // Hexadecimal may use all 32 bits as a pattern, so "$FFFFFFFF" gives -1, though the same
        // number in decimal is refused.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(acc));
        value = negative ? -v : v;
    }
    return true;
}

AnsiString UpperCase(std::string_view text)
{
    AnsiString out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

AnsiString LowerCase(std::string_view text)
{
    AnsiString out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && UpperCase(a) == UpperCase(b);
}

AnsiString Trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare below the
    // blank and be trimmed as control characters.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return AnsiString(text.substr(b, e - b));
}

WideString WideFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args)
{
    WideString out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        // A lone percent sign at the end gets a zero as its kind and so ends in the exception
        // below, without reading past the text.
        char16_t kind = i + 1 < format.size() ? format[i + 1] : u'\0';
        ++i;
        if (kind == u'%') {
            out += u'%';
        } else if (kind == u's' || kind == u'S') {
            if (next == args.end())
                throw EConvertError("No argument for format '" + WideToUtf8(format) + "'");
            out += *next++;
        } else {
            throw EConvertError("Format '" + WideToUtf8(format) + "' invalid or incompatible with argument");
        }
    }
    return out;
}

namespace {
// The second loop stops at b, so a text made up wholly of dropped characters gives an empty
// result.
template <class Drop> WideString TrimWide(std::u16string_view text, Drop drop)
{
    size_t b = 0, e = text.size();
    while (b < e && drop(text[b]))
        ++b;
    while (e > b && drop(text[e - 1]))
        --e;
    return WideString(text.substr(b, e - b));
}
} // namespace

WideString WideTrim(std::u16string_view text)
{
    return TrimWide(text, [](char16_t c) { return c <= u' '; });
}

WideString WideTrimBlanks(std::u16string_view text)
{
    return TrimWide(text, [](char16_t c) { return c == u' '; });
}
