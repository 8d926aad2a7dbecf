// What the Convert button does, in its order of checks and messages, apart from the window:
// the main form hands in its fields and the few things only it can do.
#pragma once

#include "Convert.h"

#include "rtl/SysUtils.h"

#include <functional>

struct TConvertSteps {
    std::function<bool(const WideString&)> IsValidFilePath; // the shared path test
    std::function<void(const WideString&)> ShowError;        // error icon, OK
    std::function<void(const WideString&)> ShowInformation;  // information icon, OK
    std::function<bool(const WideString&)> AskYesNo;         // question icon, No by default; true on Yes
    std::function<void()> FocusSource;
    std::function<void()> FocusTarget;
};

// Checks the fields as they stand (no trimming), asks before replacing a file, restores, and shows
// exactly one message for the outcome (none when the user declines). True when the file was written.
bool RunConvert(const WideString& source, const WideString& target, const TConvertSteps& steps);
