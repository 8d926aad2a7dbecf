// DelZip179.dll entry points: a thin front over the engine core; nothing thrown leaves the DLL.
#include "engine/ZipEngine.h"

#include <windows.h>

#ifndef DZ_REPORTED_VERSION
#define DZ_REPORTED_VERSION DZ_ENGINE_VERSION
#endif

namespace {
// Set once at process attach and read by DZ_Path; a null handle there would yield the host
// program's path instead of the DLL's.
HMODULE g_module = nullptr;
char g_path[MAX_PATH * 2];
} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

int32_t DZ_STDCALL DZ_ZipExec(TZipCommandRecord* record)
{
    try {
        return dzeng::ZipExec(record);
    } catch (...) {
        // Whatever type was thrown, the caller sees this one code.
        return DZ_RESULT_NOMEMORY;
    }
}

// Extraction is not part of this engine.
int32_t DZ_STDCALL DZ_UnzExec(void*) { return DZ_RESULT_STRUCTURE; }

int32_t DZ_STDCALL DZ_Version() { return DZ_REPORTED_VERSION; }

// With a reported version of 179 this gives 1790001.
int32_t DZ_STDCALL DZ_PrivVersion() { return DZ_REPORTED_VERSION * 10000 + 1; }

#ifndef DZ_WITHOUT_ABORT
int32_t DZ_STDCALL DZ_Abort(uint32_t handle)
{
    try {
        return dzeng::Abort(handle);
    } catch (...) {
        return 0;
    }
}
#endif

// Returns a static buffer that the caller must not free and that the next call overwrites. A
// failed or truncated lookup gives an empty string, not a partial path.
const char* DZ_STDCALL DZ_Path()
{
    DWORD n = GetModuleFileNameA(g_module, g_path, sizeof g_path);
    if (n == 0 || n >= sizeof g_path)
        g_path[0] = 0;
    return g_path;
}
}
