// The parts of the stub's program: its windows, its extraction folder, and the program it starts
// after extraction. Main (StubMain.cpp) takes them in turn.
#pragma once

#include "WinTarget.h"

namespace sfx {

// The header's settings and the title of every window and message; set once, before anything shows.
extern SfxSettings settings;
extern std::wstring title;

// ---- Windows (StubWindows.cpp) ----

// What the user chose in the dialog shown when the archive does not run by itself.
struct Choice {
    std::wstring Folder;
    TSFXOverwriteMode Mode = somAsk;
    bool Run = true;
    std::vector<uint8_t> Selected;
};

// Shows the dialog with the folder proposed; false when the user cancels.
bool AskChoice(const ZipDirectory& dir, const std::wstring& folder, Choice& choice);
// Extracts on a worker thread behind the progress window, which can cancel it.
bool RunExtraction(Extractor& extractor, IByteSource& source, const ZipDirectory& dir, WinTarget& target,
                   const ExtractOptions& options, std::string& error);

// ---- The extraction folder (StubFolders.cpp) ----

// The full path, without trailing slashes; the path itself when the system can't expand it.
std::wstring FullPath(const std::wstring& path);
// Environment variables expanded when the header asks for it.
std::wstring Expand(const std::wstring& text);
// The folder and its parents made; false when it can't be, or is a file.
bool CreateFolderPath(const std::wstring& folder);
// A new folder under the user's temp folder that nobody else can have prepared; empty on failure.
std::wstring CreatePrivateTempFolder();

// ---- The program started after extraction (StubCommand.cpp) ----

// Starts the header's command in the folder and waits for it; its exit code, or false with a reason.
bool RunCommand(const std::wstring& folder, int& exitCode, std::string& error);

} // namespace sfx
