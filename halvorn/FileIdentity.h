// Whether two names, or an open file and a name, reach the same file on disk: names alone can't
// tell (other spellings, short names, hard links, other drive letters for the same folder).
#pragma once

#include "rtl/Platform.h"

#include <cstdint>

struct TFileIdentity {
    uint64_t Volume = 0; // volume serial number / device
    uint64_t Index = 0;  // file index / inode
    bool operator==(const TFileIdentity&) const = default;
};

// False when the system cannot tell (invalid handle, nothing at the name).
bool GetFileIdentity(Platform::THandle handle, TFileIdentity& identity);
bool GetFileIdentity(const WideString& name, TFileIdentity& identity);

// True only when the name exists and is the very file that handle has open.
bool IsSameFile(Platform::THandle handle, const WideString& name);
