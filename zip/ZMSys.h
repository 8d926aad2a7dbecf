// The few system services the zip component's worker needs, Windows and native.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>

namespace ZMSys {

bool IsMainThread();
// Handles every window message waiting in the calling thread's queue, then returns.
void ProcessMessages();
intptr_t GetScreenCursor();
void SetScreenCursor(intptr_t cursor);
intptr_t HourGlassCursor();
// GetDriveTypeA of a root ("C:\", "\\server\share\"; "" for the current drive).
uint32_t DriveTypeOf(const AnsiString& root);
constexpr uint32_t DriveFixed = 3;
constexpr uint32_t DriveRemote = 4;
constexpr uint32_t DriveCDROM = 5;
constexpr uint32_t DriveRamDisk = 6;
// The system's temporary folder, with its trailing delimiter.
AnsiString TempPath();
// A unique new (created) file in folder from the prefix's first three characters; "" on failure.
AnsiString TempFileName(const AnsiString& folder, const AnsiString& prefix);
AnsiString ApplicationTitle();
intptr_t ApplicationWindow();
// The component's modal dialog; returns the modal result. password: in for the
// password kind's edit, out the entered text.
int32_t ShowDialog(const AnsiString& title, const AnsiString& text, int32_t kind, uint16_t buttons,
                   AnsiString& password);
// Full path, with a mapped network drive rewritten to its server and share.
AnsiString ExpandUNCFileName(const AnsiString& name);
AnsiString ExpandFileName(const AnsiString& name);
uint32_t GetLogicalDrives();
// Label and read-only flag of a volume; false when the system cannot tell.
bool GetVolumeInfo(const AnsiString& root, AnsiString& label, bool& readOnly);
bool FileExists(const AnsiString& name);
// Attributes (faReadOnly...) of a file found by a search with every attribute; -1 when none.
int32_t FindFileAttr(const AnsiString& name);

} // namespace ZMSys
