#include "controls/xRirede.h"

#include "ui/SysLibs.h"

HMODULE RiredeHandle = nullptr;

void InitializeRiredeUnit()
{
    // Only the copy beside the program: the current folder may be one of the user's.
    RiredeHandle = LoadProgramLibrary(L"Rirede.dll");
}

void FinalizeRiredeUnit()
{
    if (RiredeHandle)
        FreeLibrary(RiredeHandle);
    RiredeHandle = nullptr;
}
