// Stands in for the program a self-extractor starts: writes the folder it was started in, its own
// folder and every file and folder below its own folder to the file named by DORVANE_PROBE_OUT,
// then exits with 42 so that the caller can see the code passed on.
#include "tools/testfiles/TreeManifest.h"

int wmain()
{
    wchar_t out[MAX_PATH * 2] = {};
    if (!GetEnvironmentVariableW(L"DORVANE_PROBE_OUT", out, MAX_PATH * 2))
        return 3;
    wchar_t cwd[MAX_PATH * 2] = {}, self[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::wstring folder = self;
    folder = folder.substr(0, folder.rfind(L'\\'));
    std::vector<std::string> lines{"cwd\t" + testfiles::Utf8(cwd), "folder\t" + testfiles::Utf8(folder)};
    testfiles::TreeManifest(folder, lines);
    return testfiles::WriteLines(out, lines) ? 42 : 4;
}
