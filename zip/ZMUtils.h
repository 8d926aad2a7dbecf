// Small stateless helpers of the zip component; paths are ANSI (system code page).
#pragma once

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"
#include "zip/ZMStructs.h"

#include <cstdint>

// origin: 0 start, 1 current, 2 end. New position, or -1 when the move failed.
int64_t SeekFile64(Platform::THandle handle, int64_t offset, int origin);
// Reads until count bytes are in, the file ends or a read fails; the bytes read.
uint32_t ReadHandleFully(Platform::THandle handle, void* buffer, uint32_t count);
// True for an empty path or an existing folder.
bool FolderExists(const AnsiString& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateFolderPath(const AnsiString& path);
// "\" -> "/" (toForward) or "/" -> "\"; trail bytes of double-byte characters untouched.
AnsiString ConvertSlashes(const AnsiString& path, bool toForward);
// Exactly one trailing delimiter (wanted) or none (the path's own kind is kept).
AnsiString SetTrailingDelimiter(const AnsiString& path, bool wanted);
// folder + "\" + name with one backslash between them ("C:" + "b" = "C:b").
AnsiString JoinPath(const AnsiString& folder, const AnsiString& name);
// Closes a valid handle and leaves the variable at the invalid value.
void CloseFileHandle(Platform::THandle& handle);
// Windows XP (5.1) or later.
bool IsXPOrLater();
// Classifies a file as zip / self-extractor / split first part (see TArchiveProbeFlags).
TArchiveProbeFlags ProbeArchiveFile(const AnsiString& fileName);

// The same path helpers with a given lead-byte test (for other code pages).
using TLeadBytePredicate = bool (*)(unsigned char);
AnsiString ConvertSlashes(const AnsiString& path, bool toForward, TLeadBytePredicate isLeadByte);
AnsiString SetTrailingDelimiter(const AnsiString& path, bool wanted, TLeadBytePredicate isLeadByte);
