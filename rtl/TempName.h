// A name beside a file about to be replaced: the new content is written there first and moved over
// the old file only once it is complete, so a failure half-way leaves the old file as it was.
#pragma once

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

#include <string_view>

// target + ".~N" + extension for the first N that no file or folder has yet; empty when there is none.
WideString TempNameBeside(const WideString& target, std::u16string_view extension = u".tmp");
// The same name, claimed: created new and opened for writing, so no other program (nor another
// run of this one) writes there too. InvalidHandle, and `name` empty, when none can be made.
Platform::THandle CreateTempBeside(const WideString& target, WideString& name, std::u16string_view extension = u".tmp");
// The wildcard every such name beside the target matches (target + ".~*" + extension).
WideString TempPatternBeside(const WideString& target, std::u16string_view extension = u".tmp");
