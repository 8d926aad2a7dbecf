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

// Folder and name with exactly one backslash between them (a drive's root already ends with one).
WideString JoinFolder(const WideString& folder, const WideString& name);
