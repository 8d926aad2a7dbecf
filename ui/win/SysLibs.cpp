/*
 * Loads libraries by full path, from the system folder or the program's own, and reports the
 * Windows version. Both loaders return null on failure. The version functions prefer an override
 * from Environment; without one they use the system's answer, which is asked for once and kept.
 */
#include "ui/SysLibs.h"

#include "ui/Environment.h"

#include <string>

namespace {

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    // Keeps the separator, so a file name can be appended directly: "C:\App\prog.exe" gives
    // "C:\App\".
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

RTL_OSVERSIONINFOW RealVersion()
{
    static RTL_OSVERSIONINFOW info = [] {
        RTL_OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof(v);
        using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
        // GetVersionExW reports an older Windows to a program whose manifest doesn't name the
        // newer one; RtlGetVersion doesn't. The former is therefore only the fallback.
        auto fn = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
        if (!fn || fn(&v) != 0) {
            OSVERSIONINFOW o{};
            o.dwOSVersionInfoSize = sizeof(o);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            GetVersionExW(&o);
#pragma GCC diagnostic pop
            v.dwMajorVersion = o.dwMajorVersion;
            v.dwMinorVersion = o.dwMinorVersion;
            v.dwBuildNumber = o.dwBuildNumber;
        }
        return v;
    }();
    return info;
}

} // namespace

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written.
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    std::wstring path(dir, n);
    path += L'\\';
    path += name;
    // A missing file or dependency should give a null result, not an error box. The mode applies
    // to the whole process, so it is put back after the load.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(path.c_str());
    SetErrorMode(oldMode);
    return module;
}

HMODULE LoadProgramLibrary(const wchar_t* name)
{
    std::wstring exe(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    // A result equal to the buffer size means that the path was cut off.
    if (n == 0 || n >= exe.size())
        return nullptr;
    exe.resize(n);
    std::wstring path = FolderOf(exe) + name;
    // A file that isn't there is answered without calling the loader.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The library's own dependencies come from its folder and the system, never the current folder.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(oldMode);
    return module;
}

int Win32MajorVersion()
{
    if (auto v = Environment::WindowsVersionOverride())
        return v->Major;
    return static_cast<int>(RealVersion().dwMajorVersion);
}

int Win32MinorVersion()
{
    if (auto v = Environment::WindowsVersionOverride())
        return v->Minor;
    return static_cast<int>(RealVersion().dwMinorVersion);
}

int Win32BuildNumber()
{
    if (auto v = Environment::WindowsVersionOverride())
        return v->Build;
    return static_cast<int>(RealVersion().dwBuildNumber);
}
