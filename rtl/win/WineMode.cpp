// A POSIX mode copied under Wine through Wine's own exports: the Linux names of the two files, and
// /bin/chmod started by its absolute path with its arguments as they are (no shell, no command line
// to parse, no search path), waited for.
#include "rtl/win/WineMode.h"

#include <windows.h>

#include <string>

namespace {

using TUnixName = char*(CDECL*)(LPCWSTR);
using TSpawn = LONG(CDECL*)(char* const argv[], int wait);

template <class F> F Export(const wchar_t* module, const char* name)
{
    HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// The file's Linux name; empty when Wine can't give it.
std::string UnixName(TUnixName unixName, const WideString& name)
{
    char* text = unixName(reinterpret_cast<const wchar_t*>(name.c_str()));
    std::string result = text ? text : "";
    HeapFree(GetProcessHeap(), 0, text);
    return result;
}

} // namespace

namespace Platform {

bool UnderWine() { return Export<FARPROC>(L"ntdll.dll", "wine_get_version") != nullptr; }

bool CopyWineMode(const WideString& from, const WideString& to)
{
    if (!UnderWine())
        return false;
    const auto unixName = Export<TUnixName>(L"kernel32.dll", "wine_get_unix_file_name");
    const auto spawn = Export<TSpawn>(L"ntdll.dll", "__wine_unix_spawnvp");
    if (!unixName || !spawn)
        return false;
    const std::string source = UnixName(unixName, from), target = UnixName(unixName, to);
    if (source.empty() || target.empty())
        return false;
    std::string chmod = "/bin/chmod", quiet = "-f", reference = "--reference=" + source, end = "--";
    std::string file = target;
    char* const argv[] = {chmod.data(), quiet.data(), reference.data(), end.data(), file.data(), nullptr};
    return spawn(argv, 1) == 0;
}

} // namespace Platform
