// Dorvane: packs a folder into one self-extracting program.
#include "dorvane/app/Main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitializeProgram();
    TfrmMain* frmMain = nullptr;
    Application->CreateForm(frmMain);
    frmMain->TakeArguments(ProgramArguments());
    Application->Run();
    return 0;
}
