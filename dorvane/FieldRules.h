// How Dorvane reads its fields before a job: trimming, the input folder's form, the forced .exe
// extension and where the program to run may lie. No file system here.
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

// The input field, trimmed, as the job uses it: one trailing backslash removed, except that a drive's
// root stays a root ("X:\", and "X:" alone becomes "X:\"): without it Windows would take the drive's
// current folder instead.
WideString InputFolderOf(const WideString& trimmed);

// The extension is what follows the last "." after the last "\" or ":". Replaces the extension by ".exe" (or appends it) unless it is ".exe" in any case; true when changed.
bool ForceExeExtension(WideString& name);

// True when the name can only mean a file below the folder it is joined to: not empty, no drive, no
// leading "\" or "/", and no ".." part (which would climb out of the archive's tree).
bool RunFileStaysInside(const WideString& run);

// The longest path of the program to run (in the folder) that the self-extractor starts on any
// usual system. It extracts into a folder of its own in the user's temporary folder, and a program is
// started by a full path of at most 259 characters (the system's 260 with the terminating zero). The
// temporary folder of a user name as long as the system allows (20 characters) is
// "C:\Users\<name>\AppData\Local\Temp\" (49 characters), the extractor's own folder "qsfx" and
// 8 hexadecimal digits and a backslash (13): 259 - 62 leaves 197. A longer program is started by its
// short name only where the volume keeps short names.
constexpr size_t MaxRunPathLength = 197;

// Folder and name with exactly one backslash between them (a drive's root already ends with one).
WideString JoinFolder(const WideString& folder, const WideString& name);
