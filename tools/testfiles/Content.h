// File contents for tests, the same for every run of a seed: text that deflate shrinks, and
// noise that it can't.
#pragma once

#include <cstddef>
#include <string>

namespace testfiles {

inline std::string Text(size_t n, unsigned seed)
{
    static const char* words[] = {"menu ", "button ", "chapter ", "title ", "audio ", "\n", "subtitle ", "0123 "};
    std::string s;
    unsigned x = seed;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) & 7];
    }
    s.resize(n);
    return s;
}

inline std::string Noise(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1664525 + 1013904223;
        c = char(x >> 24);
    }
    return s;
}

} // namespace testfiles
