/*
 * Matches files by volume and index; a failed lookup on either side gives false.
 */
#include "FileIdentity.h"

bool IsSameFile(Platform::THandle handle, const WideString& name)
{
    TFileIdentity a, b;
    return GetFileIdentity(handle, a) && GetFileIdentity(name, b) && a == b;
}
