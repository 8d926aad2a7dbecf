// The dialogs' portable half: the open options and browse flags as the system's flag words, the
// filter string, the file name buffer and the names the dialog hands back.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <vector>

enum TOpenOption : unsigned {
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
    ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
    ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
    ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent,
    ofForceShowHidden,
};
using TOpenOptions = uint32_t; // bit n = member n
constexpr TOpenOptions OpenOption(TOpenOption o) { return TOpenOptions(1) << o; }

constexpr uint32_t kOfnExplorer = 0x80000, kOfnReadOnly = 0x1, kOfnExtensionDifferent = 0x400;

// The dialog's Flags for a set of options; always with the Explorer style.
uint32_t OpenOptionsToFlags(TOpenOptions options);
// ofReadOnly and ofExtensionDifferent as the dialog returned them; the rest kept.
TOpenOptions OptionsFromReturnedFlags(TOpenOptions options, uint32_t flags);

// "Text|*.txt|All|*.*" -> the system's list of zero-ended pairs closed by an empty string.
WideString FilterToDialogString(const WideString& filter);

// Characters the dialog may write (without the terminator's room below), by multiple selection.
constexpr int kSingleFileChars = 260, kMultiFileChars = 65519;
int FileBufferChars(bool multiSelect);
// The name buffer: nMaxFile + 2 zeros, the name copied in with room left for its terminator
// inside nMaxFile characters.
std::vector<char16_t> MakeFileBuffer(const WideString& fileName, bool multiSelect);

// The default extension: DefaultExt, else the extension of FileName without its dot; empty when neither.
WideString DialogDefaultExt(const WideString& defaultExt, const WideString& fileName);

// The names in the returned buffer: one name, or a folder followed by names joined to it unless
// already absolute. The first becomes FileName.
std::vector<WideString> SplitDialogNames(const char16_t* buffer, size_t chars, bool multiSelect);

// Everything up to and including the last "\" or ":".
WideString FolderPartOf(const WideString& fileName);
WideString ExtensionOf(const WideString& fileName); // with its dot; empty when none

enum TBrowserInfoFlag : unsigned {
    OnlyComputers, OnlyPrinters, OnlyDomains, OnlyAncestors, OnlyFileSystem, ShowPath, EditBox,
    IncludeFiles, IncludeURLs, NewDialogStyle, UsageHint, HideNewFolderButton, ShowShared, Validate,
};
using TBrowserInfoFlags = uint16_t;
constexpr TBrowserInfoFlags BrowseFlag(TBrowserInfoFlag f) { return TBrowserInfoFlags(1u << f); }
uint32_t BrowseFlagsToBif(TBrowserInfoFlags flags);

// The special folder (CSIDL) of each root of the browse dialog's tree; -1 for foDesktopExpanded.
enum TSHFolders : unsigned {
    foDesktop, foDesktopExpanded, foPrograms, foControlPanel, foPrinters, foPersonal, foFavorites,
    foStartup, foRecent, foSendto, foRecycleBin, foStartMenu, foDesktopFolder, foMyComputer, foNetwork,
    foNetworkNeighborhood, foFonts, foTemplates,
};
int RootFolderCSIDL(TSHFolders folder);

// The path of a new folder typed into the browse dialog, relative to the selected one.
WideString NewFolderPathFor(const WideString& selectedPath, const WideString& name);
