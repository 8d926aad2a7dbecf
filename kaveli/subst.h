// Drive substitution: a drive letter stands for a folder (a substituted drive).
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

// Windows only: map, unmap and read back a letter (callers pass upper-case letters).
bool SubstCreate(char drive, const AnsiString& path);
// Removes only a mapping to a folder; a real disk, CD or network drive is left alone.
bool SubstDelete(char drive);
// The folder the letter maps to, as the system holds it; empty when it is no mapping.
WideString SubstQueryWide(char drive);
// The same in the code page; empty too when the folder's name has no exact equal there.
AnsiString SubstQuery(char drive);
AnsiString ShortPathOf(const AnsiString& path);
// The path as the file calls take it at any length: made full, and past the system's path limit in
// its long form ("\\?\C:\..." or "\\?\UNC\server\..."); unchanged when the system can't expand it, and
// a path in the long form or a device path ("\\.\...") as given.
WideString LongPathForm(const WideString& path);

// Portable helpers.
AnsiString IncludeBackslash(std::string_view text);
// The folder behind a device target as the system reports it ("\??\C:\Work" -> "C:\Work",
// "\??\UNC\server\share" -> "\\server\share"); any other target gives the empty text.
AnsiString SubstTargetToFolder(std::string_view target);
WideString SubstTargetToFolder(std::u16string_view target);
