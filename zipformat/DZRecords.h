// Records shared by the zip component and the zip engine DLL (DelZip179.dll).
// Wire format: the 32-bit build pins every offset below. No windows.h here: the engine core and native
// tests include this header too.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define DZ_STDCALL __stdcall
#else
#define DZ_STDCALL
#endif

// Version both sides put into the command record and the engine reports (accepted 179..300).
constexpr int32_t DZ_RECORD_VERSION = 179;
constexpr int32_t DZ_ENGINE_VERSION = 179;
constexpr int32_t DZ_MIN_ENGINE_VERSION = 179;
constexpr int32_t DZ_MAX_ENGINE_VERSION = 300;
constexpr int32_t DZ_COMMAND_CHECK = 7; // final field of the command record

// Truth values of the command record: -1/0 in most flags, 1/0 in ArchiveOnly/ResetArchive,
// 0xFFFF/0 in the file-spec records.
constexpr int32_t DZ_TRUE = -1;
constexpr int32_t DZ_SPEC_TRUE = 0xFFFF;

// Engine results below 0 (the component maps them to messages).
constexpr int32_t DZ_RESULT_CANCELLED = -1;
constexpr int32_t DZ_RESULT_ABORTED = -2;
constexpr int32_t DZ_RESULT_HANDLER = -3;
constexpr int32_t DZ_RESULT_NOMEMORY = -4;
constexpr int32_t DZ_RESULT_STRUCTURE = -5;

// The callback's return that means "an event handler raised" (anything else non-zero is a cancel).
constexpr int32_t DZ_CALLBACK_HANDLER_ERROR = 10106;

struct TZipCallbackRecord;
using TZipCallback = int32_t(DZ_STDCALL*)(void* caller, TZipCallbackRecord* record);

enum TCallbackAction : int32_t {
    caTick = 0,
    caNewItem = 1,
    caProgress = 2,
    caEndOfBatch = 3,
    caMessage = 4,
    caItemCount = 5,
    caTotalSize = 6,
    caSetAddName = 7,
    caPassword = 8,
    caCRCError = 9,
    caOverwrite = 10,
    caSkipped = 11,
    caFileComment = 12,
    caStreamSize = 13,
    caFileExtra = 14,
    caNewExtra = 15,
    caExtraProgress = 16,
    caSetExtName = 17,
    caAbortHandle = 18,
};

// Reply statuses written by the component at offset 12.
constexpr int32_t DZ_REPLY_YES = -1;
constexpr int32_t DZ_REPLY_NO = -2;
constexpr int32_t DZ_REPLY_THIRD = -3;

constexpr size_t DZ_REPLY_SIZE = 512;

// One file spec of an add (64 bytes on i686).
struct TFileSpecRecord {
    char* FileSpec;        // 0: trimmed spec, or null
    int32_t Reserved4[2];  // 4
    char* Password;        // 12: its own password, a copy of the record's, or null
    int32_t Encrypt;       // 16: -1/0 copied from the record, 0xFFFF with own password, 0 after a lone "<"
    int32_t Recurse;       // 20: 0xFFFF or 0
    int32_t Reserved24[3]; // 24
    char* Extra36;         // 36: always null
    int32_t Reserved40[6]; // 40
};

// The command record given to DZ_ZipExec (224 bytes on i686).
struct TZipCommandRecord {
    void* Handle;           // 0: owner window
    void* Caller;           // 4: handed back as the callback's first argument
    int32_t Version;        // 8: 179
    TZipCallback Callback;  // 12
    int32_t Trace;          // 16
    char* Password;         // 20
    char* StoreSuffixes;    // 24: ".gif:.png:..." or null
    int32_t Encrypt;        // 28
    int32_t AddHidden;      // 32: hidden and system files too
    int32_t Volume;         // 36
    int32_t Reserved40;     // 40
    int32_t NoDirEntries;   // 44: no separate folder entries
    int32_t DateFilter;     // 48: only files from FromDate on
    int32_t Verbose;        // 52
    int32_t Quiet;          // 56: -1
    int32_t Level;          // 60: 0..9
    int32_t Reserved64[2];  // 64
    int32_t JunkDirNames;   // 72: store names without folders
    int32_t Recurse;        // 76
    int32_t Reserved80;     // 80
    int32_t Grow;           // 84
    int32_t ForceDOS;       // 88
    int32_t Move;           // 92
    int32_t Reserved96;     // 96
    int32_t Update;         // 100
    int32_t Freshen;        // 104
    int32_t Reserved108;    // 108
    int32_t LatestTime;     // 112: archive time := newest entry
    uint32_t FromDate;      // 116: MS-DOS date and time
    int32_t SpecCount;      // 120
    char* ArchiveName;      // 124
    char* TempDir;          // 128
    char* ArchiveComment;   // 132
    int32_t ArchiveOnly;    // 136: 1/0
    int32_t ResetArchive;   // 140: 1/0
    TFileSpecRecord* Specs; // 144
    int32_t Reserved148;    // 148
    int32_t ExcludeCount;   // 152
    char** Excludes;        // 156
    void* MemoryFields[8];  // 160: in-memory modes, unused
    int32_t HowToDelete;    // 192: -1 = allow undo
    int32_t CodePage;       // 196: 2 = OEM names
    int32_t Reserved200;    // 200
    int32_t Version2;       // 204: 179
    char* RootDir;          // 208
    int32_t Reserved212[2]; // 212
    int32_t Check;          // 220: 7
};

// The record the engine passes to the callback. Offsets 24 on are read either as the input view or as the
// reply area, depending on the action.
struct TZipCallbackInput {
    int64_t Size;      // 24
    int64_t Written;   // 32: bytes written so far (zip-side progress)
    const char* MsgP2; // 40: second text (disk name, comment) or pointer reply
    int32_t Arg2;      // 44
    int32_t Arg3;      // 48
};

struct TZipCallbackRecord {
    int32_t Reserved0[2]; // 0: the engine's own
    int32_t IsZip;        // 8: non-zero from an add
    int32_t ActionCode;   // 12: low 6 bits action in, reply status out
    int32_t Arg1;         // 16
    const char* MsgP;     // 20: item name or message text
    union {
        TZipCallbackInput In;
        char Reply[DZ_REPLY_SIZE];
    }; // 24
    int32_t Reserved536[8];
};

constexpr int DZ_ACTION_MASK = 0x3F;

// Entry points of the engine, all standard-call on i686.
using TDZZipExec = int32_t(DZ_STDCALL*)(TZipCommandRecord* record);
using TDZUnzExec = int32_t(DZ_STDCALL*)(void* record);
using TDZVersion = int32_t(DZ_STDCALL*)();
using TDZPrivVersion = int32_t(DZ_STDCALL*)();
using TDZAbort = int32_t(DZ_STDCALL*)(uint32_t handle);
using TDZPath = const char*(DZ_STDCALL*)();

// Codes of the engine's messages (action 4, argument 1): the low byte says what went wrong and is never 0
// for an error; 0 is an informative message.
enum TDZErrorCode : int32_t {
    DZ_ERR_FORMAT = 3, // the existing archive is damaged or not understood
    DZ_ERR_MEMORY = 4,
    DZ_ERR_TOO_BIG = 6,  // a file or the archive would reach 4 GiB
    DZ_ERR_ABORT = 9,    // cancelled
    DZ_ERR_PARAM = 10,   // bad command record or a request this engine does not do
    DZ_ERR_READ = 11,    // a file could not be read to its end
    DZ_ERR_NOTHING = 12, // nothing to do
    DZ_ERR_WRITE = 14,
    DZ_ERR_CREATE = 15, // the temporary file or the archive could not be made
    DZ_ERR_OPEN = 18,   // a file could not be opened
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4);
static_assert(sizeof(TFileSpecRecord) == 64);
static_assert(offsetof(TFileSpecRecord, FileSpec) == 0);
static_assert(offsetof(TFileSpecRecord, Password) == 12);
static_assert(offsetof(TFileSpecRecord, Encrypt) == 16);
static_assert(offsetof(TFileSpecRecord, Recurse) == 20);
static_assert(offsetof(TFileSpecRecord, Extra36) == 36);

static_assert(sizeof(TZipCommandRecord) == 224);
static_assert(offsetof(TZipCommandRecord, Handle) == 0);
static_assert(offsetof(TZipCommandRecord, Caller) == 4);
static_assert(offsetof(TZipCommandRecord, Version) == 8);
static_assert(offsetof(TZipCommandRecord, Callback) == 12);
static_assert(offsetof(TZipCommandRecord, Trace) == 16);
static_assert(offsetof(TZipCommandRecord, Password) == 20);
static_assert(offsetof(TZipCommandRecord, StoreSuffixes) == 24);
static_assert(offsetof(TZipCommandRecord, Encrypt) == 28);
static_assert(offsetof(TZipCommandRecord, AddHidden) == 32);
static_assert(offsetof(TZipCommandRecord, Volume) == 36);
static_assert(offsetof(TZipCommandRecord, Reserved40) == 40);
static_assert(offsetof(TZipCommandRecord, NoDirEntries) == 44);
static_assert(offsetof(TZipCommandRecord, DateFilter) == 48);
static_assert(offsetof(TZipCommandRecord, Verbose) == 52);
static_assert(offsetof(TZipCommandRecord, Quiet) == 56);
static_assert(offsetof(TZipCommandRecord, Level) == 60);
static_assert(offsetof(TZipCommandRecord, Reserved64) == 64);
static_assert(offsetof(TZipCommandRecord, JunkDirNames) == 72);
static_assert(offsetof(TZipCommandRecord, Recurse) == 76);
static_assert(offsetof(TZipCommandRecord, Reserved80) == 80);
static_assert(offsetof(TZipCommandRecord, Grow) == 84);
static_assert(offsetof(TZipCommandRecord, ForceDOS) == 88);
static_assert(offsetof(TZipCommandRecord, Move) == 92);
static_assert(offsetof(TZipCommandRecord, Reserved96) == 96);
static_assert(offsetof(TZipCommandRecord, Update) == 100);
static_assert(offsetof(TZipCommandRecord, Freshen) == 104);
static_assert(offsetof(TZipCommandRecord, Reserved108) == 108);
static_assert(offsetof(TZipCommandRecord, LatestTime) == 112);
static_assert(offsetof(TZipCommandRecord, FromDate) == 116);
static_assert(offsetof(TZipCommandRecord, SpecCount) == 120);
static_assert(offsetof(TZipCommandRecord, ArchiveName) == 124);
static_assert(offsetof(TZipCommandRecord, TempDir) == 128);
static_assert(offsetof(TZipCommandRecord, ArchiveComment) == 132);
static_assert(offsetof(TZipCommandRecord, ArchiveOnly) == 136);
static_assert(offsetof(TZipCommandRecord, ResetArchive) == 140);
static_assert(offsetof(TZipCommandRecord, Specs) == 144);
static_assert(offsetof(TZipCommandRecord, Reserved148) == 148);
static_assert(offsetof(TZipCommandRecord, ExcludeCount) == 152);
static_assert(offsetof(TZipCommandRecord, Excludes) == 156);
static_assert(offsetof(TZipCommandRecord, MemoryFields) == 160);
static_assert(offsetof(TZipCommandRecord, HowToDelete) == 192);
static_assert(offsetof(TZipCommandRecord, CodePage) == 196);
static_assert(offsetof(TZipCommandRecord, Reserved200) == 200);
static_assert(offsetof(TZipCommandRecord, Version2) == 204);
static_assert(offsetof(TZipCommandRecord, RootDir) == 208);
static_assert(offsetof(TZipCommandRecord, Reserved212) == 212);
static_assert(offsetof(TZipCommandRecord, Check) == 220);

static_assert(offsetof(TZipCallbackRecord, IsZip) == 8);
static_assert(offsetof(TZipCallbackRecord, ActionCode) == 12);
static_assert(offsetof(TZipCallbackRecord, Arg1) == 16);
static_assert(offsetof(TZipCallbackRecord, MsgP) == 20);
static_assert(offsetof(TZipCallbackRecord, In) == 24);
static_assert(offsetof(TZipCallbackRecord, Reply) == 24);
static_assert(offsetof(TZipCallbackRecord, In) + offsetof(TZipCallbackInput, Written) == 32);
static_assert(offsetof(TZipCallbackRecord, In) + offsetof(TZipCallbackInput, MsgP2) == 40);
static_assert(offsetof(TZipCallbackRecord, In) + offsetof(TZipCallbackInput, Arg2) == 44);
static_assert(offsetof(TZipCallbackRecord, In) + offsetof(TZipCallbackInput, Arg3) == 48);
static_assert(sizeof(TZipCallbackRecord) >= 536);
#endif
