// Halvorn's message table: every text the program shows in a message box.
#pragma once

#include "rtl/SysUtils.h"

#include <string_view>

inline constexpr char16_t SAboutItem[] = u"&About...";
inline constexpr char16_t SCannotOpenSource[] = u"Unable to open source file '%s'.";
inline constexpr char16_t SNotStandalone[] = u"'%s' is not a stand-alone executable menu.";
inline constexpr char16_t SInvalidTarget[] = u"Target file name is empty or invalid.";
inline constexpr char16_t SOverwriteQuery[] = u"A file with the name '%s' already exists, do you want to overwrite it?";
inline constexpr char16_t SCannotWrite[] =
    u"Unable to write to '%s', make sure you have write permission of this location.";
inline constexpr char16_t SConverted[] = u"Conversion finished successfully.";
inline constexpr char16_t SAppTitle[] = u"Halvorn";

// The explanation paragraph at the top of the main form.
inline constexpr char16_t SExplanation[] =
    u"You can create stand-alone executables by checking 'Create Stand-alone Executable Files' option. If the "
    u"original data (*.qnt) of your project is lost, but you have the stand-alone executable (*.exe), this utility "
    u"can help you to restore original data. After convertion, you can open it with Quentara.";

// Puts the file name in place of the "%s" of a message ("%%" gives "%"); the name itself is never
// interpreted, so a file name holding "%s" shows as it is.
WideString FormatMessageText(std::u16string_view text, std::u16string_view name);
