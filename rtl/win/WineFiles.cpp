// Linux asked under Wine through Wine's own exports: the Linux names of the files, and a coreutils
// program started by its absolute path with its arguments as they are (no shell, no command line to
// parse, no search path), waited for.
#include "rtl/win/WineFiles.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Each as Wine declares it: the file name call cdecl, the spawn a standard call (it removes its own
// arguments; on i686 a mismatch leaves the stack 8 bytes off).
using TUnixName = char*(CDECL*)(LPCWSTR);
using TSpawn = LONG(WINAPI*)(char* const argv[], int wait);

template <class F>
F Export(const wchar_t* module, const char* name)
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

long RunUnix(std::vector<std::string> args)
{
    const auto spawn = Export<TSpawn>(L"ntdll.dll", "__wine_unix_spawnvp");
    if (!spawn)
        return -1;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return spawn(argv.data(), 1);
}

std::string UnixNameOf(const WideString& name)
{
    const auto unixName = Export<TUnixName>(L"kernel32.dll", "wine_get_unix_file_name");
    return UnderWine() && unixName ? UnixName(unixName, name) : std::string();
}

bool CopyWineMode(const WideString& from, const WideString& to)
{
    const std::string source = UnixNameOf(from), target = UnixNameOf(to);
    return !source.empty() && !target.empty() &&
           RunUnix({"/bin/chmod", "-f", "--reference=" + source, "--", target}) == 0;
}

int WineLinkAnswer(const WideString& name)
{
    const std::string path = UnixNameOf(name);
    const long status = path.empty() ? -1 : RunUnix({"/usr/bin/test", "-L", path});
    return status == 0 ? 1 : status == 1 ? 0 : -1;
}

} // namespace Platform
