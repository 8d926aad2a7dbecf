/*
 * Hands a 64-bit seek straight on to the platform layer.
 */
#include "zip/ZMUtils.h"

int64_t SeekFile64(Platform::THandle handle, int64_t offset, int origin)
{
    return Platform::FileSeek(handle, offset, origin);
}
