// Library loading for the engine binding (native build: shared objects, used by tests only).
#include "zip/ZMDBind.h"

#include "rtl/Platform.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// RTLD_NOW makes a library with unresolved symbols fail here and not at a later call; RTLD_LOCAL
// keeps its symbols out of the lookup for other libraries.
void* Load(const AnsiString& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* library, const char* name) { return dlsym(library, name); }
void Free(void* library) { dlclose(library); }

bool Exists(const AnsiString& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AnsiString ProgramFolder()
{
    AnsiString name = WideToAnsi(Platform::ModuleFileName());
    size_t k = name.find_last_of('/');
    // Keeps the trailing slash so that a file name can be appended directly.
    return k == AnsiString::npos ? AnsiString() : name.substr(0, k + 1);
}

uint32_t ErrorMode(uint32_t) { return 0; }

} // namespace

TZMLibraryCalls SystemLibraryCalls() { return {Load, Symbol, Free, Exists, ProgramFolder, ErrorMode}; }
