// Rirede.dll, held for the life of the program (nothing of it is called).
#pragma once

#include <windows.h>

extern HMODULE RiredeHandle;
void InitializeRiredeUnit();
void FinalizeRiredeUnit();
