// The name each view gives an entry: ISO 9660 d-characters, Joliet UCS-2 and UDF, each unique
// within its folder once cut to its view's length.
#pragma once

#include <string>
#include <vector>

namespace iso {

struct Entry;

struct NameLimits {
    bool LongIso = false;      // 31 characters instead of 8.3
    size_t JolietChars = 64;   // 103 with -joliet-long
};

// ISO 9660 identifier of a file ("NAME.EXT;1") or folder ("NAME") without uniqueness.
std::string IsoBaseName(const std::u16string& name, bool isDir, bool longNames);
// Joliet and UDF names cut to their lengths (a surrogate pair is never split).
std::u16string JolietBaseName(const std::u16string& name, size_t maxChars);
std::u16string UdfBaseName(const std::u16string& name);
// True when the UDF form of the name fits the 255 bytes of a file identifier.
size_t UdfEncodedLength(const std::u16string& name);

// Names the children of one folder in every view; 'extra' are ISO-only entries (the relocation folder).
void NameChildren(Entry& dir, const NameLimits& limits, const std::vector<Entry*>& extraIso);
// The ISO 9660 names of the folders below the relocation folder, unique again there.
void NameMoved(const std::vector<Entry*>& moved, bool longNames);

} // namespace iso
