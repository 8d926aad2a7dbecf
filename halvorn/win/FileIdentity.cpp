// Windows side: volume serial number and file index of the open file.
#include "halvorn/FileIdentity.h"

#include <windows.h>

namespace {

bool FromHandle(HANDLE h, TFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return false;
    identity.Volume = info.dwVolumeSerialNumber;
    identity.Index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

} // namespace

bool GetFileIdentity(Platform::THandle handle, TFileIdentity& identity)
{
    if (handle == Platform::InvalidHandle)
        return false;
    return FromHandle(reinterpret_cast<HANDLE>(handle), identity);
}

bool GetFileIdentity(const WideString& name, TFileIdentity& identity)
{
    if (name.empty())
        return false;
    // No data access asked for: works while another opener (the source, held without sharing) has it.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = FromHandle(h, identity);
    CloseHandle(h);
    return ok;
}
