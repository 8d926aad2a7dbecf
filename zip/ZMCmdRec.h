// Filling, parsing and freeing of the command record and file-spec records given to the engine.
#pragma once

#include "zipformat/DZRecords.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <vector>

class TZMWorker;

// A zero-terminated copy of exactly text's length plus one byte (freed by FreeText).
char* NewText(const AnsiString& text);
void FreeText(char*& text);

// A zero-filled command record of its own allocation.
TZipCommandRecord* NewCommandRecord();

// Every field but the file specs (120, 144), the memory fields, RootDir (208) and the final 7.
void FillCommandRecord(TZMWorker& worker, const AnsiString& archiveName, TZipCommandRecord& record);

// Appends ".suffix:" for every member of set but assEXT (in bit order), then the worker's extra suffixes
// when assEXT is in the set. The caller removes the final ":".
void BuildStoreSuffixList(const TZMWorker& worker, uint32_t set, AnsiString& list);

// Normalises the component's ExtAddStoreSuffixes into the worker ("EXE, .Dll" -> ".exe:. .dll:").
void SetExtAddStoreSuffixes(TZMWorker& worker, const AnsiString& text);

// One file spec (">" forces recursion, "|" forbids it, "<" ends it with an optional password).
void ParseFileSpec(const TZipCommandRecord& record, const AnsiString& spec, TFileSpecRecord& out);

// Offsets 120 and 144: one record per entry of specs, in order, in one zero-filled block.
void FillFileSpecs(TZipCommandRecord& record, const std::vector<AnsiString>& specs);

// Frees every text, both arrays and the record itself; null does nothing.
void FreeCommandRecord(TZipCommandRecord* record);

// AddFrom (days since 30 December 1899) as an MS-DOS date and time; 0 outside 1980..2107.
uint32_t DateTimeToDosDateTime(double value);
