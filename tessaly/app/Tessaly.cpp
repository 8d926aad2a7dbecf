// Tessaly: turns a folder into an ISO image through mkisofs.
#include "tessaly/app/Main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitializeProgram();
    TfrmMain* frmMain = nullptr;
    Application->CreateForm(frmMain);
    frmMain->SetArguments(ProgramArguments());
    Application->Run();
    return 0;
}
