// File helpers shared by the Windows tests that build, run and inspect self-extractors.
#pragma once

#include "rtl/Platform.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace wintest {

inline std::wstring W(const std::string& utf8)
{
    const WideString w = Utf8ToWide(utf8);
    return std::wstring(w.begin(), w.end());
}

// A Linux path handed in by the build, as Windows sees it under Wine (drive Z: is the root).
inline std::wstring FromBuild(const char* path)
{
    std::wstring w = W(path);
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    return w.size() && w[0] == L'\\' ? L"Z:" + w : w;
}

inline std::string ReadAll(const std::wstring& name)
{
    std::ifstream f(name.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const std::wstring& name, const std::string& data)
{
    std::ofstream f(name.c_str(), std::ios::binary);
    f << data;
}

inline bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What the file is, whatever its name (volume and file index); 0 when it can't be asked. Asked beside
// any holder.
inline unsigned long long FileIdentity(const std::wstring& name)
{
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION bi{};
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &bi);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return known ? (static_cast<unsigned long long>(bi.dwVolumeSerialNumber) << 40) ^
                       (static_cast<unsigned long long>(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow)
                 : 0;
}

// Removes a folder with everything in it, read-only and hidden entries included.
inline void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring p = folder + L"\\" + name;
            SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link goes, never what it points at.
                if (!RemoveDirectoryW(p.c_str()))
                    DeleteFileW(p.c_str());
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(p);
            } else {
                DeleteFileW(p.c_str());
            }
        } while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace wintest
