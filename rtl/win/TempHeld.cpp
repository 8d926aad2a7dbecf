// The marks of our Shared claims' holds: an entry of the process's own atom table named after the
// held file's identity. Every module of the process (the zip engine is a library of its own, with
// its own copy of this code) reads the one table, and no other process can write it.
#include "rtl/win/TempFiles.h"

#include <cwchar>

namespace {

// Empty when the system can't tell what the file is.
bool MarkName(HANDLE h, wchar_t (&name)[64])
{
    BY_HANDLE_FILE_INFORMATION bi;
    if (!GetFileInformationByHandle(h, &bi))
        return false;
    std::swprintf(name, 64, L"Quentara.HeldTemp.%08lX.%08lX%08lX", static_cast<unsigned long>(bi.dwVolumeSerialNumber),
                  static_cast<unsigned long>(bi.nFileIndexHigh), static_cast<unsigned long>(bi.nFileIndexLow));
    return true;
}

} // namespace

namespace tempfiles {

intptr_t MarkHeld(HANDLE h)
{
    wchar_t name[64];
    return MarkName(h, name) ? AddAtomW(name) : 0;
}

void UnmarkHeld(intptr_t mark)
{
    if (mark)
        DeleteAtom(ATOM(mark));
}

} // namespace tempfiles

bool HeldClaimFile(Platform::THandle handle)
{
    wchar_t name[64];
    return handle != Platform::InvalidHandle && MarkName(reinterpret_cast<HANDLE>(handle), name) &&
           FindAtomW(name) != 0;
}
