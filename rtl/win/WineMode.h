// Under Wine a file's access list is its POSIX mode seen through Windows: reading it can't tell
// 600 from 640, and setting it gives the owner's bits to the group and an execute bit to both.
// Where a mode must go from one file to another, it goes as a mode.
#pragma once

#include "rtl/SysUtils.h"

namespace Platform {

// The process runs under Wine.
bool UnderWine();
// Under Wine: `to` takes the POSIX mode of `from` (both Windows names). False when not under Wine,
// or when the mode could not be given.
bool CopyWineMode(const WideString& from, const WideString& to);

} // namespace Platform
