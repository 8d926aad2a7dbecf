// A name beside a file about to be replaced: the new content is written there first and moved over
// the old file only once it is complete, so a failure half-way leaves the old file as it was.
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

// target + ".~N" + extension for the first N that no file or folder has yet; empty when there is none.
WideString TempNameBeside(const WideString& target, std::u16string_view extension = u".tmp");
