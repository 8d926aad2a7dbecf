// Optional libraries of Windows, loaded from the system folder only: a bare name would also
// search the current folder, which the programs set to the user's own folders.
#pragma once

#include <windows.h>

HMODULE LoadSystemLibrary(const wchar_t* name);
// A library of the program's own, from the folder of its executable only.
HMODULE LoadProgramLibrary(const wchar_t* name);
// The Windows version as the system reports it, or as a test set it (ui/Environment.h).
int Win32MajorVersion();
int Win32MinorVersion();
int Win32BuildNumber();
