// Dorvane's message table: the program's texts, in the order the program uses them.
#pragma once

#include "rtl/SysUtils.h"


inline constexpr char16_t SAppTitle[] = u"Dorvane";
inline constexpr char16_t SAboutItem[] = u"&About...";
inline constexpr char16_t SNoInputFolder[] = u"Please specify the input folder.";
inline constexpr char16_t SNoOutputFile[] = u"Please specify the output sfx file.";
inline constexpr char16_t SFolderNotFound[] = u"Unable to find folder '%s'.";
inline constexpr char16_t SInvalidFileName[] = u"'%s' is not a valid file name.";
inline constexpr char16_t SOverwriteQuery[] = u"A file with the name '%s' already exists, do you want to overwrite it?";
inline constexpr char16_t SCannotWrite[] =
    u"Unable to write to '%s', make sure you have write permission of this location.";
inline constexpr char16_t SNoRunFile[] = u"Please specify the program to run after extraction.";
inline constexpr char16_t SRunFileNotFound[] = u"Unable to find '%s' in '%s'.";
inline constexpr char16_t SDone[] = u"Self extracting file creation is complete successfully.";
inline constexpr char16_t SFailed[] = u"Unable to create self extracting file.";
inline constexpr char16_t SCancelQuery[] = u"Are you sure you want to cancel the operation?";
inline constexpr char16_t SLoading[] = u"Loading...";
// Names go to the zip engine in the system code page: one that would arrive changed is refused.
inline constexpr char16_t SInputNotInCodePage[] = u"The input folder '%s' has characters that cannot be passed to the "
                                                  u"zip engine; please rename the folder or choose another one.";
inline constexpr char16_t SOutputNotInCodePage[] =
    u"The output sfx file '%s' has characters that cannot be passed to the zip engine; please choose another name.";
inline constexpr char16_t SRunNotInCodePage[] =
    u"The program to run '%s' has characters that cannot be passed to the zip engine; please rename it.";
// Faults that the job would meet only at its end, found before it starts.
inline constexpr char16_t SOutputIsFolder[] = u"Unable to create '%s', a folder with this name already exists.";
inline constexpr char16_t SRunTooLong[] = u"Unable to start '%s' after extraction, the self extracting file can hold a "
                                          u"program name of at most 255 characters.";
inline constexpr char16_t SRunPathTooLong[] =
    u"Unable to start '%s' after extraction, its path is too long: the self extracting file extracts into the "
    u"temporary folder and can start a program whose path in the input folder has at most %s characters.";
// Why the session can't end yet.
inline constexpr char16_t SJobRunning[] = u"Creating a self extracting file.";
