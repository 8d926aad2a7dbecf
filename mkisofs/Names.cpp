#include "mkisofs/Names.h"

#include "mkisofs/Tree.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <set>

namespace iso {

namespace {

char IsoChar(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char>(c - u'a' + 'A');
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
        return static_cast<char>(c);
    return '_';
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Cut to at most n code units without leaving half a surrogate pair.
std::u16string CutUnits(const std::u16string& s, size_t n)
{
    if (s.size() <= n)
        return s;
    if (n > 0 && IsHigh(s[n - 1]))
        --n;
    return s.substr(0, n);
}

// Splits at the last dot; a name starting with its only dot has no extension.
void SplitExt(const std::u16string& name, std::u16string& base, std::u16string& ext)
{
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// A name of at most 'limit' units that keeps a short extension, for the long-name views.
std::u16string CutKeepingExt(const std::u16string& name, size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::u16string base, ext;
    SplitExt(name, base, ext);
    if (!ext.empty() && ext.size() + 2 <= limit / 2)
        return CutUnits(base, limit - ext.size() - 1) + u"." + ext;
    return CutUnits(name, limit);
}

std::u16string NumberTag(unsigned n)
{
    std::u16string tag(1, u'~');
    for (char c : std::to_string(n))
        tag += static_cast<char16_t>(c);
    return tag;
}

// Puts a counter before the extension until the name is not taken yet.
template <typename Fits>
std::u16string UniqueLong(const std::u16string& name, std::set<std::u16string>& taken, Fits fits)
{
    if (taken.insert(name).second)
        return name;
    std::u16string base, ext;
    SplitExt(name, base, ext);
    for (unsigned n = 1;; ++n) {
        std::u16string tag = NumberTag(n);
        std::u16string tail = tag + (ext.empty() ? u"" : u"." + ext);
        std::u16string cut = base;
        while (!cut.empty() && !fits(cut + tail))
            cut = CutUnits(cut, cut.size() - 1);
        std::u16string candidate = cut + tail;
        if (!fits(candidate))
            candidate = tag;
        if (taken.insert(candidate).second)
            return candidate;
    }
}

} // namespace

std::string IsoBaseName(const std::u16string& name, bool isDir, bool longNames)
{
    std::u16string base, ext;
    if (isDir)
        base = name;
    else
        SplitExt(name, base, ext);
    std::string b, e;
    for (char16_t c : base)
        if (!(c >= 0xDC00 && c <= 0xDFFF)) // one replacement per surrogate pair
            b += IsoChar(c);
    for (char16_t c : ext)
        if (!(c >= 0xDC00 && c <= 0xDFFF))
            e += IsoChar(c);
    if (isDir) {
        b.resize(std::min<size_t>(b.size(), longNames ? 31 : 8));
        if (b.empty())
            b.assign(1, '_');
        return b;
    }
    if (longNames) {
        if (e.size() > 10 && b.size() + e.size() > 30)
            e.resize(std::max<size_t>(10, 30 - std::min<size_t>(b.size(), 20)));
        b.resize(std::min(b.size(), 30 - e.size()));
    } else {
        e.resize(std::min<size_t>(e.size(), 3));
        b.resize(std::min<size_t>(b.size(), 8));
    }
    if (b.empty() && e.empty())
        b.assign(1, '_');
    b.push_back('.');
    b.append(e);
    return b;
}

std::u16string JolietBaseName(const std::u16string& name, size_t maxChars)
{
    std::u16string out;
    for (char16_t c : name) {
        if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\')
            c = u'_';
        out += c;
    }
    return CutKeepingExt(out, maxChars);
}

size_t UdfEncodedLength(const std::u16string& name)
{
    bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
    return 1 + name.size() * (wide ? 2 : 1);
}

std::u16string UdfBaseName(const std::u16string& name)
{
    std::u16string out = name;
    while (UdfEncodedLength(out) > 255)
        out = CutKeepingExt(out, out.size() - 1);
    return out;
}

void NameChildren(Entry& dir, const NameLimits& limits, const std::vector<Entry*>& extraIso)
{
    std::vector<Entry*> all;
    for (auto& c : dir.Children)
        all.push_back(c.get());

    // ISO 9660: reduce, then number the names that clash (files and folders share one space).
    std::set<std::string> takenIso;
    for (Entry* e : extraIso)
        takenIso.insert(e->IsoName);
    for (Entry* e : all) {
        std::string want = IsoBaseName(e->Wide, e->IsDir, limits.LongIso);
        if (takenIso.insert(want).second) {
            e->IsoName = want;
            continue;
        }
        size_t dot = e->IsDir ? std::string::npos : want.rfind('.');
        std::string base = dot == std::string::npos ? want : want.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : want.substr(dot);
        size_t room = e->IsDir ? (limits.LongIso ? 31 : 8) : (limits.LongIso ? 31 - ext.size() : 8);
        for (unsigned n = 1;; ++n) {
            std::string tag = std::to_string(n);
            std::string candidate = base.substr(0, std::min(base.size(), room - std::min(room, tag.size()))) + tag;
            // An extension that leaves no room for the counter gives up its end.
            size_t limit = e->IsDir ? (limits.LongIso ? 31 : 8) : (limits.LongIso ? 31 : 12);
            candidate += ext.substr(0, std::min(ext.size(), limit - std::min(limit, candidate.size())));
            if (takenIso.insert(candidate).second) {
                e->IsoName = candidate;
                break;
            }
        }
    }

    // Joliet and UDF: names that the view carries as they are keep them; the names that had to change
    // (cut, characters replaced, or not valid UTF-8 on disk) take the counters.
    std::set<std::u16string> takenJoliet, takenUdf;
    size_t jl = limits.JolietChars;
    std::vector<Entry*> changedJoliet, changedUdf;
    for (Entry* e : all) {
        bool exact = WideToUtf8(e->Wide) == e->Name;
        e->JolietName = JolietBaseName(e->Wide, jl);
        e->UdfName = UdfBaseName(e->Wide);
        if (exact && e->JolietName == e->Wide)
            takenJoliet.insert(e->JolietName);
        else
            changedJoliet.push_back(e);
        if (exact && e->UdfName == e->Wide)
            takenUdf.insert(e->UdfName);
        else
            changedUdf.push_back(e);
    }
    for (Entry* e : changedJoliet)
        e->JolietName =
            UniqueLong(e->JolietName, takenJoliet, [jl](const std::u16string& s) { return s.size() <= jl; });
    for (Entry* e : changedUdf)
        e->UdfName =
            UniqueLong(e->UdfName, takenUdf, [](const std::u16string& s) { return UdfEncodedLength(s) <= 255; });
}

} // namespace iso
