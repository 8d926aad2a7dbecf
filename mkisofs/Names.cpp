#include "mkisofs/Names.h"

#include "mkisofs/Numbering.h"
#include "mkisofs/Tree.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <deque>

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

// The parts around a "~n" counter put before the extension of a long name, the name cut to make
// room; 'fits(length, tail)' tells whether the first 'length' units of 'base' and 'tail' fit the
// view. When nothing of the name fits beside the counter, the counter alone is the name.
template <typename Fits>
std::pair<std::u16string, std::u16string> LongParts(const std::u16string& base, const std::u16string& ext,
                                                    size_t digits, Fits fits)
{
    const std::u16string dotExt = ext.empty() ? std::u16string() : u"." + ext;
    std::u16string tail(1 + digits, u'0');
    tail[0] = u'~';
    tail += dotExt;
    size_t length = base.size();
    while (length > 0 && !fits(length, tail))
        length = length > 1 && IsHigh(base[length - 2]) ? length - 2 : length - 1;
    if (!fits(length, tail))
        return {u"~", u""};
    return {base.substr(0, length) + u"~", dotExt};
}

// Numbers a long-view name that is taken, counter before the extension.
template <typename Fits>
std::u16string NumberLong(const std::u16string& name, Numbering<std::u16string>& taken, Fits fits)
{
    std::u16string base, ext;
    SplitExt(name, base, ext);
    return taken.Number([&](size_t digits) { return LongParts(base, ext, digits, fits); });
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
    std::u16string out = name;
    for (char16_t& c : out)
        if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\')
            c = u'_';
    return out.size() <= maxChars ? out : CutKeepingExt(out, maxChars);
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

    // ISO 9660: reduce, then number the names that clash (files and folders share one space). A
    // reader that drops a file's empty extension (libisofs) takes a file "NAME." for the folder
    // "NAME": that form of an ISO-only folder's name is kept free as well.
    std::deque<std::string> fileForms;
    Numbering<std::string> takenIso;
    takenIso.Reserve(all.size() + 2 * extraIso.size());
    for (Entry* e : extraIso) {
        takenIso.Claim(e->IsoName);
        takenIso.Claim(fileForms.emplace_back(e->IsoName + "."));
    }
    for (Entry* e : all) {
        e->IsoName = IsoBaseName(e->Wide, e->IsDir, limits.LongIso);
        if (takenIso.Claim(e->IsoName))
            continue;
        const std::string want = e->IsoName;
        size_t dot = e->IsDir ? std::string::npos : want.rfind('.');
        std::string base = dot == std::string::npos ? want : want.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : want.substr(dot);
        size_t room = e->IsDir ? (limits.LongIso ? 31 : 8) : (limits.LongIso ? 31 - ext.size() : 8);
        // An extension that leaves no room for the counter gives up its end.
        size_t limit = e->IsDir ? (limits.LongIso ? 31 : 8) : (limits.LongIso ? 31 : 12);
        e->IsoName = takenIso.Number([&](size_t digits) {
            std::string prefix = base.substr(0, std::min(base.size(), room - std::min(room, digits)));
            size_t used = prefix.size() + digits;
            return std::pair(prefix, ext.substr(0, std::min(ext.size(), limit - std::min(limit, used))));
        });
    }

    // Joliet and UDF: names that the view carries as they are keep them; the names that had to change
    // (cut, characters replaced, or not valid UTF-8 on disk) take the counters.
    Numbering<std::u16string> takenJoliet, takenUdf;
    takenJoliet.Reserve(all.size());
    takenUdf.Reserve(all.size());
    const size_t jl = limits.JolietChars;
    std::vector<Entry*> changedJoliet, changedUdf;
    for (Entry* e : all) {
        // A name that isn't valid UTF-8 on disk came through with U+FFFD in it.
        bool exact = e->Wide.find(u'\uFFFD') == std::u16string::npos || WideToUtf8(e->Wide) == e->Name;
        e->JolietName = JolietBaseName(e->Wide, jl);
        e->UdfName = UdfBaseName(e->Wide);
        if (exact && e->JolietName == e->Wide)
            takenJoliet.Claim(e->JolietName);
        else
            changedJoliet.push_back(e);
        if (exact && e->UdfName == e->Wide)
            takenUdf.Claim(e->UdfName);
        else
            changedUdf.push_back(e);
    }
    for (Entry* e : changedJoliet) {
        if (!takenJoliet.Claim(e->JolietName))
            e->JolietName = NumberLong(e->JolietName, takenJoliet, [&](size_t length, const std::u16string& tail) {
                return length + tail.size() <= jl;
            });
    }
    for (Entry* e : changedUdf) {
        if (takenUdf.Claim(e->UdfName))
            continue;
        const std::u16string& name = e->UdfName;
        size_t firstWide = std::find_if(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; }) - name.begin();
        e->UdfName = NumberLong(name, takenUdf, [&](size_t length, const std::u16string& tail) {
            bool wide = firstWide < length || UdfEncodedLength(tail) > 1 + tail.size();
            return 1 + (length + tail.size()) * (wide ? 2 : 1) <= 255;
        });
    }
}

void NameMoved(const std::vector<Entry*>& moved, bool longNames)
{
    const size_t length = longNames ? 31 : 8;
    Numbering<std::string> taken;
    for (Entry* e : moved) {
        e->MovedName = e->IsoName;
        if (!taken.Claim(e->MovedName))
            e->MovedName = taken.Number([&](size_t digits) {
                return std::pair(e->IsoName.substr(0, std::min(e->IsoName.size(), length - digits)), std::string());
            });
    }
}

} // namespace iso
