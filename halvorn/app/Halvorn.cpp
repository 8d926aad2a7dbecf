// Halvorn: restores the menu data file of a stand-alone executable.
#include "halvorn/app/Main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitializeProgram();
    TfrmMain* frmMain = nullptr;
    Application->CreateForm(frmMain);
    // The first argument, as it stands, is where both file dialogs start.
    std::vector<WideString> args = ProgramArguments();
    if (!args.empty())
        frmMain->SetDialogFolder(args[0]);
    Application->Run();
    return 0;
}
