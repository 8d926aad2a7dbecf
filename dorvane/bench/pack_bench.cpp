// One packing job as Dorvane's worker runs it, from the command line: the zip component configured the
// same way, the engine DLL beside this program, the stub from its resources.
//   dorvane_pack_bench <input folder> <output .exe> <level>
#include "dorvane/app/ZipJob.h"

#include "rtl/Platform.h"

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: dorvane_pack_bench <input folder> <output .exe> <level>\n");
        return 2;
    }
    const WideString input(reinterpret_cast<const char16_t*>(argv[1]));
    const WideString output(reinterpret_cast<const char16_t*>(argv[2]));
    Platform::FileDelete(output);
    if (!Platform::SetCurrentDir(input))
        return 3;
    WideString exe = Platform::ModuleFileName();
    TZipJobSettings s;
    s.EngineFolder = WideToAnsi(exe.substr(0, exe.rfind(u'\\')));
    s.CompLevel = std::atoi(WideToAnsi(reinterpret_cast<const char16_t*>(argv[3])).c_str());
    s.OutputFile = WideToAnsi(output);
    s.Caption = "Loading...";
    s.RunFile = "setup.exe";
    TZipJob job(s);
    int32_t lastCode = 0;
    job.OnMessage = [&](int32_t code, const AnsiString&) {
        if (code != 0)
            lastCode = code;
    };
    const int32_t result = job.Run();
    if (result != 0 || lastCode != 0) {
        std::fprintf(stderr, "failed: %d %d\n", result, lastCode);
        return 1;
    }
    return 0;
}
