// Small files made and read back by the Windows tests of rtl.
#pragma once

#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// On Windows wchar_t is a 16-bit UTF-16 unit like char16_t, so only the pointer type changes. The
// pointer is good only while s lives unchanged.
inline const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A new folder of this test process's own in the temporary folder.
inline WideString NewTestFolder(const std::wstring& prefix)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW's result ends in a backslash. The process id keeps runs side by side apart, but
    // two calls with one prefix share a folder.
    const std::wstring folder = temp + (prefix + std::to_wstring(GetCurrentProcessId()));
    CreateDirectoryW(folder.c_str(), nullptr);
    return WideString(folder.begin(), folder.end());
}

inline bool Exists(const WideString& name) { return GetFileAttributesW(W(name)) != INVALID_FILE_ATTRIBUTES; }

inline void Write(const WideString& name, const std::string& bytes)
{
    HANDLE h = CreateFileW(W(name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // ASSERT_NE only returns from this function, so the calling test goes on.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    if (!bytes.empty())
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
}

// Gives at most the first 256 bytes, so it suits short contents only.
inline std::string ReadAll(const WideString& name)
{
    HANDLE h = CreateFileW(W(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(missing)";
    char buf[256];
    DWORD got = 0;
    ReadFile(h, buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    return std::string(buf, got);
}
