// Stands in for another program that tries to take a file away: until the named event is set, it
// deletes the file and renames it to another name, every millisecond or so, and counts what got
// through. Exits with that count (100000 and up: it could not start).
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 100000;
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (!stop)
        return 100001;
    const std::wstring name = argv[1], aside = name + L".taken";
    int taken = 0;
    while (WaitForSingleObject(stop, 1) == WAIT_TIMEOUT) {
        if (DeleteFileW(name.c_str()))
            taken += 1;
        if (MoveFileW(name.c_str(), aside.c_str()))
            taken += 1;
    }
    CloseHandle(stop);
    return taken;
}
