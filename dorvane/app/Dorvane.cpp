// Dorvane: packs a folder into one self-extracting program.
#include "dorvane/app/Main.h"

#include "rtl/CommandLine.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitializeProgram();
    TfrmMain* frmMain = nullptr;
    Application->CreateForm(frmMain);
    // A quote toggles quoting and a backslash is a plain character: "C:\My Data\" stays one argument.
    std::vector<WideString> args = SplitCommandLine(FromW(GetCommandLineW()));
    if (!args.empty())
        args.erase(args.begin());
    frmMain->TakeArguments(args);
    Application->Run();
    return 0;
}
