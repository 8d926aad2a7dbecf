// The object behind the zip component: a copy of its settings for the current run, the
// state of the current archive, and the operations that talk to the zip engine.
#pragma once

#include "rtl/Classes.h"
#include "zipformat/DZRecords.h"
#include "zip/ZMDBind.h"

#include <cstdint>
#include <memory>
#include <vector>

class TZipSFX;
class TCustomZipMaster;

enum AddOptsEnum : uint8_t {
    AddDirNames = 0,
    AddRecurseDirs,
    AddMove,
    AddFreshen,
    AddUpdate,
    AddZipTime,
    AddForceDOS,
    AddHiddenFiles,
    AddArchiveOnly,
    AddResetArchive,
    AddEncrypt,
    AddSeparateDirs,
    AddVolume,
    AddFromDate,
    AddSafe,
    AddForceDest,
    AddDiskSpan,
    AddDiskSpanErase
};
using AddOpts = uint32_t; // bit n for member n
constexpr AddOpts AddOpt(AddOptsEnum e) { return 1u << e; }

enum AddStoreSuffixEnum : uint8_t {
    assGIF = 0, assPNG, assZ, assZIP, assZOO, assARC, assLZH, assARJ, assTAZ, assTGZ, assLHA, assRAR, assACE,
    assCAB, assGZ, assGZIP, assJAR, assEXE, assEXT, assJPG, assJPEG, ass7Zp, assMP3, assWMV, assWMA, assDVR, assAVI
};
using AddStoreExts = uint32_t; // bit n for member n
constexpr AddStoreExts AddStoreExt(AddStoreSuffixEnum e) { return 1u << e; }
constexpr AddStoreExts AllStoreSuffixes = 0x07FFFFFF;
constexpr AddStoreExts DefaultStoreSuffixes = AllStoreSuffixes & ~AddStoreExt(assEXT); // 0x07FBFFFF

enum CodePageOpts : uint8_t { cpAuto = 0, cpNone = 1, cpOEM = 2 };
enum ExtrOptsEnum : uint8_t { ExtrDirNames = 0, ExtrOverWrite, ExtrFreshen, ExtrUpdate, ExtrTest, ExtrForceDirs };
using ExtrOpts = uint32_t;
enum TDeleteOpts : uint8_t { htdFinal = 0, htdAllowUndo = 1 };

// The archive file names and patterns of an operation.
using TStrings = std::vector<AnsiString>;

class TZipStream : public TMemoryStream {};

class TZMWorker : public TZMDynamicBind {
public:
    explicit TZMWorker(TCustomZipMaster* master);
    ~TZMWorker() override;

    void Done() override;
    void SetCancel(bool value) override;
    void Starting() override;
    void Reset() override;
    void BeforeDestruction();

    void SetActive(bool value);
    void SetZipFileName(const AnsiString& name);
    void SetPasswordReqCount(uint32_t n);

    // Add (the archive is written by the engine behind an optional new self-extractor).
    int32_t DoAdd();
    void RunAdd();
    int32_t CreateAutoSFX(const AnsiString& name);
    TZipSFX& RequireSFX();
    bool ProbeWritable(const AnsiString& name, bool allowFail);
    void CheckVolume();

    // Directory listing.
    int32_t ListDirectory();
    void OpenEndRecord(uint8_t (&record)[22]);
    void ReadExact(void* buffer, uint32_t count, int32_t number);
    AnsiString ConvertOEM(const AnsiString& text, bool toOEM);
    void ClearDirEntries();
    [[noreturn]] void RaiseSpanningNotSupported();

    // One engine callback.
    void HandleCallback(TZipCallbackRecord* record);

    // Settings copied in by the component for each run.
    int32_t AddCompLevel = 9;
    double AddFrom = 0;
    AddOpts AddOptions = 0;
    AddStoreExts AddStoreSuffixes = DefaultStoreSuffixes;
    AnsiString FExtStoreSuffixes;
    CodePageOpts CodePage = cpAuto;
    AnsiString ExtrBaseDir;
    ExtrOpts ExtrOptions = 0;
    TStrings FSpecArgs;
    TStrings FSpecArgsExcl;
    intptr_t FWindowHandle = 0;
    TDeleteOpts HowToDelete = htdAllowUndo;
    AnsiString Password;
    uint32_t PasswordReqCount = 1;
    bool UseDirOnlyEntries = false;
    AnsiString RootDir;
    TZipSFX* FSFX = nullptr;

    // Archive state.
    AnsiString ZipFileName;
    std::vector<ZipDirEntry*> FDirEntries;
    AnsiString FZipComment;
    AnsiString FRawComment;
    AnsiString FReadName;
    Platform::THandle FFileHandle = Platform::InvalidHandle;
    int64_t FArchiveEnd = 0;
    int64_t FFileSize = 0;
    uint8_t FHostSystem = 0;
    uint8_t FMadeByVersion = 0;
    AnsiString FDriveRoot;
    AnsiString FVolumeName;
    bool FReadOnlyVolume = false;

    // Run state.
    bool FPendingList = false; // the one member of the deferred work
    bool FAddBusy = false;
    int32_t FSuccessCnt = 0;
    AnsiString FExtraData;
    TZipStream* FZipStream = nullptr;

    bool Active() const { return WorkerActive; }
    bool HasOwnDestructionStarted() const { return FDestroying; }

private:
    void AddEngineCall(const AnsiString& archiveName);
    bool FDestroying = false;
};

// The function the engine calls back, its address in the command record.
int32_t DZ_STDCALL ZipCallback(void* caller, TZipCallbackRecord* record);
