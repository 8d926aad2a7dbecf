// Started by a test self-extractor: writes its current folder, its further arguments and every
// file and folder below its current folder to the file named by its first argument, then exits
// with 7.
#include "tools/testfiles/TreeManifest.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 3;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::vector<std::string> lines{"cwd\t" + testfiles::Utf8(cwd)};
    std::wstring args;
    for (int i = 2; i < argc; ++i)
        args += (i > 2 ? L" " : L"") + std::wstring(argv[i]);
    lines.push_back("args\t" + testfiles::Utf8(args));
    testfiles::TreeManifest(cwd, lines);
    return testfiles::WriteLines(argv[1], lines) ? 7 : 4;
}
