// Stands in for another program that tries to take a job's temporary file away: until the named
// event is set, it deletes and renames each named file again and again, and then writes how often the
// system let it (a line each: "deleted N", "renamed N", "refused N" for answers that the file is in
// use) to the result file. Arguments: event name, result file, then the files.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
    if (!stop)
        return 3;
    std::vector<std::wstring> files(argv + 3, argv + argc);
    long deleted = 0, renamed = 0, refused = 0;
    auto inUse = [] {
        const DWORD e = GetLastError();
        return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED;
    };
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        for (const std::wstring& f : files) {
            if (DeleteFileW(f.c_str()))
                ++deleted;
            else if (inUse())
                ++refused;
            const std::wstring away = f + L".taken";
            if (MoveFileW(f.c_str(), away.c_str())) {
                ++renamed;
                MoveFileW(away.c_str(), f.c_str());
            } else if (inUse()) {
                ++refused;
            }
        }
        Sleep(1); // another program's pace, not a wait for anything
    }
    FILE* out = _wfopen(argv[2], L"w");
    if (!out)
        return 4;
    std::fprintf(out, "deleted %ld\nrenamed %ld\nrefused %ld\n", deleted, renamed, refused);
    std::fclose(out);
    return 0;
}
