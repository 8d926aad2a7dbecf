// Writes the menu data embedded in a stand-alone executable out as a menu data file.
// The main form calls this and shows the message of the outcome (ConvertResultText).
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>

enum class TConvertResult {
    crConverted,          // target holds exactly the embedded bytes
    crCannotOpenSource,   // missing, a folder, locked by another program, no permission, or unreadable
    crNotStandalone,      // no valid trailer, or the data it points at is not a menu data file
    crSameFile,           // target is the source under another name; nothing was written
    crCannotCreateTarget, // invalid folder, no permission, in use, a folder; or the old target removed and
                          // the new file unable to take its name: it stays whole under its temporary name
    crCopyFailed,         // read or write failed half-way; an old target is left as it was
};

// Copy block: bounded memory whatever the size of the data.
constexpr int32_t ConvertBlockSize = 1 << 20;

// Never raises. The source is held without sharing for the whole run, so nobody changes it underneath.
TConvertResult RestoreMenuData(const WideString& sourceName, const WideString& targetName);

// The message the user sees for an outcome, with the file name it quotes.
WideString ConvertResultText(TConvertResult result, const WideString& sourceName, const WideString& targetName);
