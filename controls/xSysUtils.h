// Path shortening for display, and the registry base key of the file dialogs' folder memory.
#pragma once

#include "rtl/SysUtils.h"

#include <functional>

// The application's own key below HKEY_CURRENT_USER; empty keeps the folder memory off.
extern AnsiString AppRegistryKey;

// Drops the first folder of a path, leaving "...\" (or "\...\" for a rooted path) in its place.
void RemoveFirstFolder(WideString& path);

// Shortens a file name one folder at a time until measure(text) fits MaxWidth; the name alone
// is the last form, returned even when it is still too wide.
void FitFileNameToWidth(const WideString& fileName, const std::function<int(const WideString&)>& measure,
                        int maxWidth, WideString& result);

#ifdef _WIN32
class TCanvas;
// Measured with the canvas's font (GetTextExtentPoint32W).
void FitFileNameToWidth(const WideString& fileName, TCanvas& canvas, int maxWidth, WideString& result);
#endif
