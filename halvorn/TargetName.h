// The menu data file name the main form suggests for a stand-alone executable. Windows names:
// the file name begins after the last '\' or ':', its extension at the last '.' after that.
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

// "C:\Menus\Demo.exe" -> "C:\Menus\Demo.qnt" (target field after choosing or dropping a source);
// a name without an extension gets ".qnt" appended.
WideString SuggestedTarget(std::u16string_view source);
// "C:\Menus\Demo.exe" -> "Demo.qnt" (file name proposed by the save dialog).
WideString SuggestedSaveName(std::u16string_view source);
// Whether a dropped name has the extension ".exe", in any case.
bool HasExeExt(std::u16string_view name);
