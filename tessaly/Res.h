// Tessaly's message table: every text the program shows in a message box.
#pragma once

// Texts containing %s go through WideFormat with one argument, so an edit must keep exactly one
// placeholder.
inline constexpr char16_t SAppTitle[] = u"Tessaly";
inline constexpr char16_t SAboutItem[] = u"&About...";
inline constexpr char16_t SNoInputFolder[] = u"Please specify the input folder.";
inline constexpr char16_t SNoOutputFile[] = u"Please specify the output iso file.";
inline constexpr char16_t SFolderNotFound[] = u"Unable to find folder '%s'.";
inline constexpr char16_t SInvalidFileName[] = u"'%s' is not a valid file name.";
// Any answer but Yes returns before a job is started.
inline constexpr char16_t SOverwriteQuery[] = u"A file with the name '%s' already exists, do you want to overwrite it?";
inline constexpr char16_t SNoMkIsoFile[] = u"Unable to locate mkisofs.exe.";
// The benchmark compares the success box with its own copy of this sentence, so both must change
// together.
inline constexpr char16_t SDone[] = u"ISO image creation is complete successfully.";
// OK makes the form save the log and open it.
inline constexpr char16_t SFailed[] = u"Unable to create ISO image, click OK to get details.";
inline constexpr char16_t SCancelQuery[] = u"Are you sure you want to cancel the operation?";
// Why the session can't end yet.
inline constexpr char16_t SJobRunning[] = u"Creating an ISO image.";
