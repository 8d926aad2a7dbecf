/*
 * Fills a file name into a message through WideFormat's argument list.
 */
#include "Res.h"

WideString FormatMessageText(std::u16string_view text, std::u16string_view name) { return WideFormat(text, {name}); }
