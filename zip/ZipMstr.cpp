// The zip component facade.
#include "zip/ZipMstr.h"

#include "zip/ZMCmdRec.h"
#include "zip/ZMMsgStr.h"
#include "zip/ZMSys.h"
#include "zip/ZMXcpt.h"
#include "zip/ZipSFX.h"

TCustomZipMaster::TCustomZipMaster(void* owner) : Worker(new TZMWorker(this)), FOwner(owner)
{
    OwnerWindow = ZMSys::ApplicationWindow();
    AfterConstruction();
}

// Called from the constructor, where Designing and Loading still have their false defaults, so a
// component created in code starts active.
void TCustomZipMaster::AfterConstruction()
{
    SFX = new TZipSFX(this);
    Worker->FSFX = SFX;
    if (Designing) {
        ActiveState = 3;
    } else if (Loading) {
        ActiveState = 2;
    } else {
        ActiveState = 1;
        Worker->SetActive(true);
    }
}

void TCustomZipMaster::BeforeDestruction()
{
    if (Worker)
        Worker->SetActive(false);
}

TCustomZipMaster::~TCustomZipMaster()
{
    BeforeDestruction();
    // The worker goes first because its FSFX points at the SFX object deleted below.
    delete Worker;
    Worker = nullptr;
    delete SFX;
}

void TCustomZipMaster::Refuse(int32_t code, const AnsiString& text)
{
    // A refused or broken run is a failure the caller must hear of, not a silent code;
    // a refused re-entry leaves the running operation's own outcome alone.
    if (!Busy) {
        Worker->ErrorCode = code;
        Worker->ErrorMessage = text;
    }
    if (Worker->Events.OnMessage)
        Worker->Events.OnMessage(this, code, text);
}

// Not a pure test: a busy answer also marks the attempt on the worker.
bool TCustomZipMaster::CheckNotBusy()
{
    if (!Busy)
        return true;
    Worker->MarkReentry();
    return false;
}

// Opens a run. On 0 Busy is set and the caller must close the run with FinishWorker; on any other
// result no run is open and FinishWorker must not be called.
int32_t TCustomZipMaster::PrepareWorker()
{
    if (Designing || Loading) {
        Refuse(ZM_ERR_DESIGN, "Zip component not available while designing or loading");
        return ZM_ERR_DESIGN;
    }
    if (ActiveState == 0) {
        Refuse(ZM_ERR_INACTIVE, "Zip component is not active");
        return ZM_ERR_INACTIVE;
    }
    if (!CheckNotBusy()) {
        Refuse(ZM_ERR_INACTIVE, "Zip component is busy");
        return ZM_ERR_INACTIVE;
    }
    bool busySet = false;
    try {
        TZMWorker& w = *Worker;
        // The settings are copied once per run, so a property changed by an event handler takes
        // effect with the next run. Busy is still false here, which makes it right for the
        // handlers below to lower it.
        w.ErrorCode = 0;
        w.FSFX = SFX;
        w.AddCompLevel = AddCompLevel;
        w.AddFrom = AddFrom;
        w.AddOptions = AddOptions;
        w.AddStoreSuffixes = AddStoreSuffixes;
        ::SetExtAddStoreSuffixes(w, ExtAddStoreSuffixes);
        w.CodePage = CodePage;
        w.ExtrBaseDir = ExtrBaseDir;
        w.ExtrOptions = ExtrOptions;
        w.Unattended = Unattended;
        w.Verbose = Verbose;
        w.Trace = Trace;
        w.NotMainThread = OutsideMainThread;
        w.FSpecArgs = FSpecArgs;
        w.FSpecArgsExcl = FSpecArgsExcl;
        w.FWindowHandle = OwnerWindow;
        w.HowToDelete = HowToDelete;
        w.SetPasswordReqCount(FPasswordReqCount);
        w.UseDirOnlyEntries = UseDirOnlyEntries;
        w.RootDir = RootDir;
        w.SetDllFolder(DLLDirectory);
        w.SetTempFolder(TempDir);

        w.SetActive(true);
        w.Starting();
        Busy = true;
        busySet = true;
        // Done with Busy already set, so a load that throws has to lower it again; busySet tells
        // the handlers so.
        if (DllLoadWish != w.IsDllLoaded())
            w.SetDllLoad(DllLoadWish);
        return 0;
    } catch (const EZipMaster& e) {
        if (busySet)
            Busy = false;
        Worker->ReportException(e);
        return e.MessageNumber();
    } catch (const std::exception& e) {
        // Busy must be lowered before Refuse, which records the code and text only when no run is
        // going.
        if (busySet)
            Busy = false;
        Refuse(ZM_ERR_UNEXPECTED, e.what());
        return ZM_ERR_UNEXPECTED;
    }
}

// Closes a run opened by PrepareWorker. The worker's file lists replace the component's own, and a
// switch-off asked for during the run (ActiveState -1) is carried out now.
void TCustomZipMaster::FinishWorker()
{
    Worker->Done();
    Busy = false;
    FSpecArgs = Worker->FSpecArgs;
    FSpecArgsExcl = Worker->FSpecArgsExcl;
    if (ActiveState < 0) {
        ActiveState = 0;
        Worker->SetActive(false);
    }
}

// A code from PrepareWorker is returned at once, since no run was opened. After that every path
// goes through FinishWorker exactly once.
int32_t TCustomZipMaster::AddFiles()
{
    int32_t r = PrepareWorker();
    if (r != 0)
        return r;
    try {
        r = Worker->DoAdd();
    } catch (const std::exception& e) {
        // Ends the run first, so that Refuse finds Busy false and stores the failure.
        FinishWorker();
        try {
            // Refuse stores the code before it calls OnMessage, so an exception from that handler
            // can be dropped without losing the outcome.
            Refuse(ZM_ERR_UNEXPECTED, e.what());
        } catch (...) {
        }
        return ZM_ERR_UNEXPECTED;
    } catch (...) {
        FinishWorker();
        try {
            Refuse(ZM_ERR_UNEXPECTED, "Unexpected exception");
        } catch (...) {
        }
        return ZM_ERR_UNEXPECTED;
    }
    FinishWorker();
    return r;
}

// ActiveState is 0 for off, 1 for on, 2 for on while loading, 3 for on while designing, and -1 for
// on until the current run ends.
void TCustomZipMaster::SetActive(bool value)
{
    const int32_t old = ActiveState;
    ActiveState = 0;
    if (Designing) {
        if (value)
            ActiveState = 3;
        return;
    }
    if (Loading) {
        if (value)
            ActiveState = 2;
        return;
    }
    // The worker cannot be switched off in the middle of a run, so false only leaves -1 for
    // FinishWorker. Passing true before the run ends puts 1 back and cancels the request.
    if (Busy) {
        ActiveState = value ? 1 : -1;
        return;
    }
    if (!value) {
        Worker->SetActive(false);
        return;
    }
    ActiveState = 1;
    if (old != 0)
        return;
    // An otherwise empty run that hands the current settings to the worker. ActiveState is set
    // beforehand because PrepareWorker refuses at 0.
    if (PrepareWorker() == 0) {
        Worker->SetActive(true);
        FinishWorker();
    } else {
        Worker->SetActive(false);
    }
}

void TCustomZipMaster::Loaded()
{
    if (Designing)
        return;
    // Cleared before PrepareWorker, which refuses while loading. The language comes next, so that
    // messages from that run already use it.
    Loading = false;
    SelectMessageLanguage(LanguageWish);
    if (Active() && PrepareWorker() == 0) {
        Worker->SetActive(true);
        FinishWorker();
    } else {
        Worker->SetActive(false);
    }
}

AnsiString TCustomZipMaster::ZipFileName() const { return Worker->ZipFileName; }

void TCustomZipMaster::SetZipFileName(const AnsiString& value)
{
    // Without a usable worker the name is only handed over, with the worker inactive. Otherwise
    // the change is a run of its own, so during another run it is refused and the old name stays.
    if (!Active() || Designing || Loading) {
        Worker->SetActive(false);
        Worker->SetZipFileName(value);
        return;
    }
    if (PrepareWorker() == 0) {
        Worker->SetZipFileName(value);
        FinishWorker();
    }
}

bool TCustomZipMaster::Dll_Load() const { return Designing || Loading ? DllLoadWish : Worker->IsDllLoaded(); }

void TCustomZipMaster::SetDll_Load(bool value)
{
    if (value == Dll_Load())
        return;
    DllLoadWish = value;
    // During a run PrepareWorker would refuse, so the worker is asked directly. Otherwise
    // PrepareWorker does the loading itself by comparing DllLoadWish with the real state. Either
    // way the wish is then set to what was achieved, so a failed load is not tried again by each
    // later run.
    if (Active() && Busy) {
        try {
            Worker->SetDllLoad(value);
        } catch (const EZipMaster& e) {
            Worker->ReportException(e);
        }
        DllLoadWish = Worker->IsDllLoaded();
    } else if (PrepareWorker() == 0) {
        DllLoadWish = Worker->IsDllLoaded();
        FinishWorker();
    }
}

AnsiString TCustomZipMaster::Language() const
{
    return Designing || Loading ? LanguageWish : LanguageInfo(-1);
}

void TCustomZipMaster::SetLanguage(const AnsiString& value)
{
    if (Designing || Loading)
        LanguageWish = value;
    else
        SelectMessageLanguage(value);
}

AnsiString TCustomZipMaster::Password() const { return Worker->Password; }
// Goes straight to the worker instead of being copied by PrepareWorker, so it takes effect at
// once, even during a run.
void TCustomZipMaster::SetPassword(const AnsiString& value) { Worker->Password = value; }

void TCustomZipMaster::SetPasswordReqCount(uint32_t value)
{
    if (value != FPasswordReqCount)
        FPasswordReqCount = value <= 15 ? value : 15;
}

AnsiString TCustomZipMaster::SFXCaption() const { return SFX->DialogTitle; }
// The SFX properties live in the SFX object that the worker also points to, so they need no
// copying at the start of a run.
void TCustomZipMaster::SetSFXCaption(const AnsiString& v) { SFX->DialogTitle = v; }
AnsiString TCustomZipMaster::SFXCommandLine() const { return SFX->CommandLine; }
void TCustomZipMaster::SetSFXCommandLine(const AnsiString& v) { SFX->CommandLine = v; }
AnsiString TCustomZipMaster::SFXDefaultDir() const { return SFX->DefaultExtractPath; }
void TCustomZipMaster::SetSFXDefaultDir(const AnsiString& v) { SFX->DefaultExtractPath = v; }
TSFXOptions TCustomZipMaster::SFXOptions() const { return SFX->Options; }
void TCustomZipMaster::SetSFXOptions(TSFXOptions v) { SFX->Options = v; }
OvrOpts TCustomZipMaster::SFXOverWriteMode() const { return static_cast<OvrOpts>(SFX->OverwriteMode); }
void TCustomZipMaster::SetSFXOverWriteMode(OvrOpts v) { SFX->OverwriteMode = static_cast<TSFXOverwriteMode>(v); }
AnsiString TCustomZipMaster::SFXPath() const { return SFX->SFXPath; }
void TCustomZipMaster::SetSFXPath(const AnsiString& v) { SFX->SFXPath = v; }

AnsiString TCustomZipMaster::SFXMessage() const
{
    const AnsiString& m = SFX->Message;
    if (!m.empty() && (m[0] == '\x01' || m[0] == '\x02'))
        return m.substr(1);
    return m;
}

// A leading \x01 or \x02 selects the flags and is removed from the text: "\x01Hi" stores "Hi" with
// flags 65. SFXMessage then returns "Hi" without the marker, so writing that value back resets the
// flags to 0.
void TCustomZipMaster::SetSFXMessage(const AnsiString& value)
{
    SFX->MessageFlags = 0;
    AnsiString v = value;
    if (!v.empty() && v[0] == '\x01') {
        SFX->MessageFlags = 65;
        v.erase(0, 1);
    } else if (!v.empty() && v[0] == '\x02') {
        SFX->MessageFlags = 36;
        v.erase(0, 1);
    }
    SFX->Message = v;
}
