#include "zip/ZMUtils.h"

#include <windows.h>

int64_t SeekFile64(Platform::THandle handle, int64_t offset, int origin)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(0);
    DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(handle), static_cast<LONG>(offset & 0xFFFFFFFF), &high,
                               static_cast<DWORD>(origin));
    // 0xFFFFFFFF is also a valid low half: only a set error code means failure
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}
