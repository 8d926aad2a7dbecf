// Reading back the files Kaveli writes, for its tests that start the program.
#pragma once

#include "rtl/SysUtils.h"

#include <windows.h>

#include <string>

// The file's bytes as they are on the disk; "<missing>" when it can't be opened. Read without
// standing in the way of the program replacing or removing it meanwhile.
inline std::string FileBytes(const WideString& name)
{
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}
