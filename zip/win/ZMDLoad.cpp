// Library loading for the engine binding (Windows).
#include "zip/ZMDBind.h"

#include "rtl/Platform.h"

#include <windows.h>

namespace {

void* Load(const AnsiString& path)
{
    // A full path is loaded from there; the engine's own dependencies are searched beside it first.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* Symbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Free(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool Exists(const AnsiString& path)
{
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

AnsiString ProgramFolder()
{
    AnsiString name = WideToAnsi(Platform::ModuleFileName());
    size_t k = name.find_last_of("\\/:");
    return k == AnsiString::npos ? AnsiString() : name.substr(0, k + 1);
}

uint32_t ErrorMode(uint32_t mode) { return SetErrorMode(mode); }

} // namespace

TZMLibraryCalls SystemLibraryCalls() { return {Load, Symbol, Free, Exists, ProgramFolder, ErrorMode}; }
