// Keeps Wine's desktop in use for a whole test run. Wine ends the desktop process a second after
// its last user goes and starts it again for the next window program, which hands it its own
// output: CTest then waits for that output to close until the test's timeout. Started once
// beside the Wine session, this holds the desktop with a window no one sees.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    GetDesktopWindow();
    HWND keeper = CreateWindowExW(0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!keeper)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
