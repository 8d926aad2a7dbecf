// Names and paths as the engine compares and stores them: case folding, Windows wildcards, the
// stored form of a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dzeng {

std::string Lower(std::string s); // ASCII only
// The code point of the UTF-8 sequence at i, which moves behind it (lenient: the engine's own texts).
uint32_t NextCodePoint(const std::string& s, size_t& i);
// Code points of a UTF-8 text, folded for case-insensitive comparison (ASCII and Latin-1).
std::u32string Fold(const std::string& s);
bool HasWild(const std::string& s);
// Windows wildcard rules: case-insensitive; "*.*" and "x.*" also match names without a dot; "x." matches x.
bool WildMatch(const std::string& pattern, const std::string& name);
std::string JoinPath(const std::string& a, const std::string& b);
// The last part of a path (behind its last separator).
std::string LeafName(const std::string& path);
bool IsAbsolute(const std::string& p);
// Stored form of a disk-relative path: '/' separators, no drive, no leading separators, no "." or "..".
std::string StoredForm(const std::string& path);
bool IsAscii(const std::string& s);

} // namespace dzeng
