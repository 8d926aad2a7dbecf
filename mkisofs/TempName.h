// The name an image has while it is written: ".NAME.NUMBER.tmp" beside its target NAME, renamed
// over the target when whole. Any run's such file is ours, never part of an image of NAME. This is
// the one place that makes such names and recognises them.
#pragma once

#include <string>
#include <string_view>

namespace iso {

// The number of a run's attempt to claim a name: its process id first, then numbers no process id
// takes, so that a file a killed run left under the same id never stops a later run.
inline unsigned long long TemporaryNumber(unsigned long pid, unsigned attempt)
{
    return static_cast<unsigned long long>(attempt) << 32 | (pid & 0xFFFFFFFFu);
}

// How often a run tries another number when the name it tried is taken.
constexpr unsigned TemporaryAttempts = 1000;

// The longest name a folder holds (bytes on POSIX systems, UTF-16 units on Windows), and the most
// of the target's name a temporary name carries so that it stays within that with any number.
constexpr size_t NameLimit = 255;
constexpr size_t TemporaryDigits = 13; // TemporaryNumber(0xFFFFFFFF, TemporaryAttempts - 1)
constexpr size_t TargetStemLimit = NameLimit - (1 + 1 + TemporaryDigits + 4);
static_assert((static_cast<unsigned long long>(TemporaryAttempts) << 32) <= 9999999999999ull);

// What a temporary name carries of its target: the whole name, or as much of it as fits, cut where
// a character ends (UTF-8 bytes, UTF-16 units) so the name is as valid as the target's.
template <typename Char>
std::basic_string_view<Char> TargetStem(std::basic_string_view<Char> target)
{
    if (target.size() <= TargetStemLimit)
        return target;
    size_t cut = TargetStemLimit;
    if constexpr (sizeof(Char) == 1) {
        while (cut > 0 && (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80)
            --cut;
    } else {
        if (target[cut] >= 0xDC00 && target[cut] <= 0xDFFF)
            --cut;
    }
    return target.substr(0, cut);
}

template <typename Char>
std::basic_string<Char> TemporaryName(std::basic_string_view<Char> target, unsigned long long number)
{
    std::basic_string<Char> name(1, Char('.'));
    name += TargetStem(target);
    name += Char('.');
    for (char c : std::to_string(number))
        name += Char(c);
    for (char c : std::string_view(".tmp"))
        name += Char(c);
    return name;
}

// What the temporary name 'name' carries of its target, empty when 'name' is none.
template <typename Char>
std::basic_string_view<Char> TemporaryTarget(std::basic_string_view<Char> name)
{
    const size_t tail = 4; // ".tmp"
    if (name.size() < 1 + 1 + 2 + tail || name[0] != Char('.'))
        return {};
    for (size_t i = 0; i < tail; ++i)
        if (name[name.size() - tail + i] != Char(".tmp"[i]))
            return {};
    size_t end = name.size() - tail, dot = end;
    while (dot > 0 && name[dot - 1] >= Char('0') && name[dot - 1] <= Char('9'))
        --dot;
    if (dot == end || dot < 3 || name[dot - 1] != Char('.'))
        return {};
    return name.substr(1, dot - 2);
}

// Whether 'name' is a temporary name of an image of 'target'; 'same' compares names as the system
// does (exactly on POSIX systems, without regard to case on Windows).
template <typename Char, typename Same>
bool IsTemporaryOf(std::basic_string_view<Char> name, std::basic_string_view<Char> target, Same same)
{
    std::basic_string_view<Char> carried = TemporaryTarget(name);
    return !carried.empty() && !target.empty() && same(carried, TargetStem(target));
}

template <typename Char>
bool IsTemporaryOf(std::basic_string_view<Char> name, std::basic_string_view<Char> target)
{
    return IsTemporaryOf(name, target, [](auto a, auto b) { return a == b; });
}

} // namespace iso
