// Layout of the self-extractor header that the writer puts behind the stub and the stub reads back.
// Shared by the writer (zip/) and the stub (sfxstub/): plain constants and byte offsets.
#pragma once

#include "zipformat/Bytes.h"

#include <cstdint>

// Option bits of the header's 16-bit option word (bit n for member n).
enum TSFXOption : uint8_t {
    soAskCmdLine = 0,           // ask before running the command line
    soAskFiles = 1,             // let the user choose the files to extract
    soHideOverWriteBox = 2,     // no overwrite-mode choice in the dialog
    soAutoRun = 3,              // extract at once into the default folder, no dialog
    soNoSuccessMsg = 4,         // no message after a successful extraction
    soExpandVariables = 5,      // expand %VAR% in the folders
    soInitiallyHideFiles = 6,   // the file list starts hidden
    soForceHideFiles = 7,       // the file list cannot be shown
    soCheckAutoRunFileName = 8, // auto-run also when the stub's file name begins with "!"
    soCanBeCancelled = 9,       // the progress window offers Cancel
    soDetached = 10,            // the archive is a file of its own
    soCreateEmptyDirs = 11,     // create the archive's empty folders
};

// The set of options, held and written as a 16-bit word.
using TSFXOptions = uint16_t;
constexpr TSFXOptions SFXOpt(TSFXOption o) { return static_cast<TSFXOptions>(1u << o); }
constexpr bool SFXHas(TSFXOptions set, TSFXOption o) { return (set & SFXOpt(o)) != 0; }

enum TSFXOverwriteMode : uint8_t { somOverwrite = 0, somSkip = 1, somAsk = 2 };

namespace SFXLayout {

constexpr uint32_t HeaderSignature = 0x01005A44;    // bytes 44 5A 00 01
constexpr uint32_t TrailerSignature = 0x010A5A44;   // bytes 44 5A 0A 01
constexpr uint32_t DetachedSignature1 = 0x01145A44; // opens the detached record
constexpr uint32_t DetachedSignature2 = 0x02145A44; // closes it

// Header record: byte offsets of the fixed part.
constexpr int OffSignature = 0; // 4 bytes
constexpr int OffSize = 4;      // 2 bytes: H, the header's length without the trailer
constexpr int OffOptions = 6;   // 2 bytes
constexpr int OffOverwrite = 8; // 1 byte
constexpr int OffTitleLen = 9;  // 1 byte each: title, default folder, command line, fallback folder, message
constexpr int OffDefaultDirLen = 10;
constexpr int OffCommandLen = 11;
constexpr int OffFallbackLen = 12;
constexpr int OffMessageLen = 13;
constexpr int OffMessageFlags = 14; // 4 bytes
constexpr int FixedSize = 18;       // the strings follow, in the order of their length bytes
constexpr int StringCount = 5;

constexpr int TrailerSize = 8; // signature, then H as 4 bytes
constexpr int MaxStringLength = 255;
constexpr int MaxHeaderSize = 1296; // 18 + 5 * 255, raised to a multiple of 4

// H for the given string lengths: the fixed part and the strings, raised to a multiple of 4.
constexpr int HeaderSize(int stringBytes) { return (FixedSize + stringBytes + 3) & ~3; }
static_assert(HeaderSize(0) == 20 && HeaderSize(5 * 255) == MaxHeaderSize);

// Detached record: signature, name length, extension length, name, extension, signature 2, the lengths again.
constexpr int DetachedFixedSize = 24;

// The header's fields are little-endian, read and written as every zip record is.
using zipformat::Get16;
using zipformat::Get32;
using zipformat::Put16;
using zipformat::Put32;

} // namespace SFXLayout
