/*
 * Finds the raw data resource that holds the component's language table. It looks in the module
 * containing this code, then in the process's main module, and hands back a pointer into the
 * mapped module, which the caller must not free.
 */
#include "zip/ZMLangRes.h"

#include <windows.h>

namespace {

constexpr int LanguageResourceId = 11610;

bool FindIn(HMODULE module, const void*& data, size_t& size)
{
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(LanguageResourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!info)
        return false;
    HGLOBAL handle = LoadResource(module, info);
    const void* p = handle ? LockResource(handle) : nullptr;
    if (!p)
        return false;
    data = p;
    size = SizeofResource(module, info);
    return true;
}

} // namespace

bool FindLanguageResource(const void*& data, size_t& size)
{
    // The module holding this code first; when that is a library, the program's main module.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&FindLanguageResource), &self);
    if (self && FindIn(self, data, size))
        return true;
    HMODULE main = GetModuleHandleW(nullptr);
    // When this code is linked into the program itself both handles are equal, so the second
    // search is skipped.
    return main != self && FindIn(main, data, size);
}
