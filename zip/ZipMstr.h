// The zip component as an application sees it: settings as properties, 20 events, and
// operations that each run as one bracketed run of its worker. Operations return 0 or a code.
#pragma once

#include "zip/ZMCore.h"
#include "zip/ZMWrkr.h"
#include "zipformat/SFXInterface.h"

#include <memory>

class TZipSFX;

using OvrOpts = uint8_t;
// SFXOverWriteMode casts these numbers to and from TSFXOverwriteMode unchanged, so the two sets of
// values have to be renumbered together.
constexpr OvrOpts OvrAlways = 0;
constexpr OvrOpts OvrNever = 1;
constexpr OvrOpts OvrConfirm = 2;

// Codes of refused or broken runs (besides message numbers).
constexpr int32_t ZM_ERR_DESIGN = -256;     // design time or loading
constexpr int32_t ZM_ERR_INACTIVE = -255;   // switched off, or a run is already going
constexpr int32_t ZM_ERR_UNEXPECTED = -9;   // an unexpected exception while preparing or running

// Owns one worker and one SFX object for its whole life. An operation calls PrepareWorker, lets
// the worker act and calls FinishWorker; a second one started meanwhile, for instance from an
// event handler, is refused.
class TCustomZipMaster {
public:
    explicit TCustomZipMaster(void* owner = nullptr);
    virtual ~TCustomZipMaster();
    // Not copyable: both owned objects are raw pointers that a copy would delete a second time,
    // and the worker was created with this component's address.
    TCustomZipMaster(const TCustomZipMaster&) = delete;
    TCustomZipMaster& operator=(const TCustomZipMaster&) = delete;

    // The component framework's states; this system creates the component in code only.
    bool Designing = false;
    // While this or Designing is set, PrepareWorker refuses every run; Loaded() clears it.
    bool Loading = false;
    virtual void Loaded();

    int32_t AddFiles();

    // Properties.
    bool Active() const { return ActiveState != 0; }
    // Switching off during a run is delayed until that run finishes, and Active() stays true until
    // then.
    void SetActive(bool value);
    // This and the other plain fields among the properties reach the worker only when
    // PrepareWorker copies them.
    int32_t AddCompLevel = 9;
    double AddFrom = 0;
    AddOpts AddOptions = 0;
    AddStoreExts AddStoreSuffixes = DefaultStoreSuffixes;
    CodePageOpts CodePage = cpAuto;
    bool Dll_Load() const;
    void SetDll_Load(bool value);
    AnsiString DLLDirectory;
    AnsiString ExtAddStoreSuffixes;
    AnsiString ExtrBaseDir;
    ExtrOpts ExtrOptions = 0;
    // Both lists are copied to the worker at the start of a run and overwritten with the worker's
    // lists at its end, so changes made here during a run are lost.
    TStrings FSpecArgs;
    TStrings FSpecArgsExcl;
    TDeleteOpts HowToDelete = htdAllowUndo;
    AnsiString Language() const;
    void SetLanguage(const AnsiString& value);
    AnsiString Password() const;
    void SetPassword(const AnsiString& value);
    uint32_t PasswordReqCount() const { return FPasswordReqCount; }
    void SetPasswordReqCount(uint32_t value);
    AnsiString RootDir;
    AnsiString SFXCaption() const;
    void SetSFXCaption(const AnsiString& value);
    AnsiString SFXCommandLine() const;
    void SetSFXCommandLine(const AnsiString& value);
    AnsiString SFXDefaultDir() const;
    void SetSFXDefaultDir(const AnsiString& value);
    AnsiString SFXMessage() const;
    void SetSFXMessage(const AnsiString& value);
    TSFXOptions SFXOptions() const;
    void SetSFXOptions(TSFXOptions value);
    OvrOpts SFXOverWriteMode() const;
    void SetSFXOverWriteMode(OvrOpts value);
    AnsiString SFXPath() const;
    void SetSFXPath(const AnsiString& value);
    AnsiString TempDir;
    bool Trace = false;
    bool Unattended = false;
    bool UseDirOnlyEntries = false;
    bool Verbose = false;
    AnsiString Version() const { return "1.79.08.02"; }
    // Ignores its argument, so Version() stays constant.
    void SetVersion(const AnsiString&) {}
    AnsiString VersionInfo() const { return Version(); }
    AnsiString ZipFileName() const;
    void SetZipFileName(const AnsiString& value);
    bool OutsideMainThread = false;

    // Outcome of the last run.
    int32_t ErrCode() const { return Worker->ErrorCode; }
    AnsiString ErrMessage() const { return Worker->ErrorMessage; }
    int32_t SuccessCnt() const { return Worker->FSuccessCnt; }
    // The entries belong to the worker, and the next listing deletes them. Callers must not keep
    // the pointers or delete them.
    const std::vector<ZipDirEntry*>& DirEntries() const { return Worker->FDirEntries; }
    AnsiString ZipComment() const { return Worker->FZipComment; }

    // Events: each reads and writes one entry of the worker's table.
    TZMEventTable& Events() { return Worker->Events; }
// Generates a getter and a setter per event. The handlers live in the worker's table and not in
// this class, so a new handler applies at once, even during a run.
#define ZM_EVENT(Type, Name)                                             \
    const Type& Name() const { return Worker->Events.Name; }            \
    void Set##Name(Type handler) { Worker->Events.Name = std::move(handler); }
    ZM_EVENT(TCheckTerminateEvent, OnCheckTerminate)
    ZM_EVENT(TItemProgressEvent, OnItemProgress)
    ZM_EVENT(TMessageEvent, OnMessage)
    ZM_EVENT(TProgressEvent, OnProgress)
    ZM_EVENT(TProgressDetailsEvent, OnProgressDetails)
    ZM_EVENT(TTickEvent, OnTick)
    ZM_EVENT(TTotalProgressEvent, OnTotalProgress)
    ZM_EVENT(TZipDialogEvent, OnZipDialog)
    ZM_EVENT(TCopyZipOverwriteEvent, OnCopyZipOverwrite)
    ZM_EVENT(TCRC32ErrorEvent, OnCRC32Error)
    ZM_EVENT(TNotifyEvent, OnDirUpdate)
    ZM_EVENT(TExtractOverwriteEvent, OnExtractOverwrite)
    ZM_EVENT(TExtractSkippedEvent, OnExtractSkipped)
    ZM_EVENT(TFileCommentEvent, OnFileComment)
    ZM_EVENT(TFileExtraEvent, OnFileExtra)
    ZM_EVENT(TNewNameEvent, OnNewName)
    ZM_EVENT(TPasswordErrorEvent, OnPasswordError)
    ZM_EVENT(TSetAddNameEvent, OnSetAddName)
    ZM_EVENT(TSetExtNameEvent, OnSetExtName)
    ZM_EVENT(TSetNewNameEvent, OnSetNewName)
#undef ZM_EVENT

    // Internal, public for tests.
    int32_t ActiveState = 0;
    // True from a successful PrepareWorker until FinishWorker; it is what keeps a second run from
    // starting inside the first.
    bool Busy = false;
    int32_t PrepareWorker();
    bool CheckNotBusy();
    // Call only after PrepareWorker returned 0, and then on every path, failures included, or the
    // component stays busy.
    void FinishWorker();
    TZMWorker* Worker;
    // Created here and lent to the worker through its FSFX, so it has to outlive the worker.
    TZipSFX* SFX = nullptr;

protected:
    void AfterConstruction();
    void BeforeDestruction();

private:
    void Refuse(int32_t code, const AnsiString& text);
    // The wanted load state. PrepareWorker brings the worker in line with it, and SetDll_Load
    // corrects it to the real state.
    bool DllLoadWish = false;
    // Holds a language chosen while designing or loading until Loaded() selects it.
    AnsiString LanguageWish;
    // Fetched once in the constructor and handed to the worker at the start of each run.
    intptr_t OwnerWindow = 0;
    uint32_t FPasswordReqCount = 1;
    // Only stored and handed back by Owner(); this class neither uses nor deletes it.
    void* FOwner;

public:
    void* Owner() const { return FOwner; }
};

class TZipMaster : public TCustomZipMaster {
public:
    using TCustomZipMaster::TCustomZipMaster;
};
