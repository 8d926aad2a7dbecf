// The name an image has while it is written: ".NAME.NUMBER.tmp" beside its target NAME, renamed
// over the target when whole. Any run's such file is ours, never part of an image of NAME.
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

template <typename Char>
std::basic_string<Char> TemporaryName(std::basic_string_view<Char> target, unsigned long long number)
{
    std::basic_string<Char> name(1, Char('.'));
    name += target;
    name += Char('.');
    for (char c : std::to_string(number))
        name += Char(c);
    for (char c : std::string_view(".tmp"))
        name += Char(c);
    return name;
}

// The target NAME of a temporary name, empty when 'name' is none.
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

} // namespace iso
