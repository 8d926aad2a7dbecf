/*
 * Compares and reshapes UTF-8 names by their text alone, without asking the disk. Wildcard tests
 * fold pattern and name to code points first, so that '?' takes one character and not one byte,
 * then share one glob matcher. The path helpers join, split and normalise names.
 */
#include "engine/Match.h"

#include "engine/EnginePlatform.h"

namespace dzeng {

namespace {

bool MatchFold(const std::u32string& p, size_t pi, const std::u32string& n, size_t ni)
{
    // Iterative glob with backtracking on the last '*'.
    size_t star = std::u32string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            mark = ni;
        } else if (star != std::u32string::npos) {
            // The last star swallows one more character and the rest is retried: for "*ab" on
            // "aab", mark goes from 0 to 1 and "ab" then fits.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

} // namespace

std::string Lower(std::string s)
{
    // Only ASCII letters change, so the bytes of longer UTF-8 sequences stay intact.
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    unsigned char c = s[i];
    uint32_t cp = c;
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) {
        // The mask strips the length bits: C3 A9 gives n = 2, C3 & 1F = 3, then 3 << 6 | 29 = E9.
        cp = c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // May step past the end when the last sequence is cut short, so callers must test with <.
    i += size_t(n);
    return cp;
}

std::u32string Fold(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = NextCodePoint(s, i);
        // Covers ASCII and Latin-1 capitals; D7 is the multiplication sign and has no lower case.
        if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7))
            cp += 0x20;
        out += char32_t(cp);
    }
    return out;
}

bool HasWild(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool WildMatch(const std::string& pattern, const std::string& name)
{
    std::u32string p = Fold(pattern), n = Fold(name);
    if (MatchFold(p, 0, n, 0))
        return true;
    // "*.*" must also take names without a dot: "README" is retried against "*".
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, U".*") == 0 && n.find(U'.') == std::u32string::npos)
        return MatchFold(p.substr(0, p.size() - 2), 0, n, 0);
    // A final dot asks for no extension: "*." takes "README" but not "a.txt".
    if (!p.empty() && p.back() == U'.' && n.find(U'.') == std::u32string::npos)
        return MatchFold(p.substr(0, p.size() - 1), 0, n, 0);
    return false;
}

std::string JoinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return IsDelim(a.back()) ? a + b : a + PathDelim + b;
}

std::string LeafName(const std::string& path)
{
    size_t k = path.size();
    while (k > 0 && !IsDelim(path[k - 1]))
        --k;
    return path.substr(k);
}

bool IsAbsolute(const std::string& p)
{
#ifdef _WIN32
    return (p.size() >= 2 && p[1] == ':') || (!p.empty() && IsDelim(p[0]));
#else
    return !p.empty() && p[0] == '/';
#endif
}

std::string StoredForm(const std::string& path)
{
    std::string p = path;
#ifdef _WIN32
    if (p.size() >= 2 && p[1] == ':')
        p = p.substr(2);
#endif
    std::string out;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = i;
        while (j < p.size() && !IsDelim(p[j]) && p[j] != '/')
            ++j;
        std::string part = p.substr(i, j - i);
        // Dropped, not resolved: "/a/../b" becomes "a/b", so the result is relative and never
        // climbs upwards.
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        i = j + 1;
    }
    return out;
}

bool IsAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace dzeng
