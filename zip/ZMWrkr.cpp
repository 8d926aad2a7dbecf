// The zip worker: construction, activation and small setters.
#include "zip/ZMWrkr.h"

#include "zip/ZMSys.h"

TZMWorker::TZMWorker(TCustomZipMaster* master) : TZMDynamicBind(master)
{
    ReportsSuppressed = false;
    WorkerActive = false;
    FWindowHandle = ZMSys::ApplicationWindow();
    Unattended = false;
    FZipStream = new TZipStream;
}

void TZMWorker::BeforeDestruction() { ReportsSuppressed = true; }

// Reports are silenced first, then the engine run is aborted, and only then are the stream and the
// entries freed.
TZMWorker::~TZMWorker()
{
    BeforeDestruction();
    FDestroying = true;
    ReportsSuppressed = true; // callbacks that still arrive change nothing
    AbortZip();
    delete FZipStream;
    FZipStream = nullptr;
    ClearDirEntries();
}

void TZMWorker::Done() { TZMDynamicBind::Done(); }

void TZMWorker::Starting() { TZMDynamicBind::Starting(); }

void TZMWorker::SetCancel(bool value)
{
    // Setting the value it already has does not reach the base class.
    if (value != CancelFlag)
        TZMDynamicBind::SetCancel(value);
}

// Puts the settings and run state back to their defaults; the base class is reset last. CancelFlag
// is set directly, not through SetCancel.
void TZMWorker::Reset()
{
    ReportsSuppressed = true;
    AbortZip();
    CancelFlag = true;
    ClearDirEntries();
    FPendingList = false;
    FSpecArgs.clear();
    FSpecArgsExcl.clear();
    FAddBusy = false;
    ZipFileName.clear();
    Password.clear();
    PasswordReqCount = 1;
    FSuccessCnt = 0;
    AddCompLevel = 9;
    Unattended = false;
    CodePage = cpAuto;
    FZipComment.clear();
    HowToDelete = htdAllowUndo;
    AddStoreSuffixes = DefaultStoreSuffixes;
    UseDirOnlyEntries = false;
    TZMDynamicBind::Reset();
}

void TZMWorker::SetActive(bool value)
{
    if (value == WorkerActive)
        return;
    WorkerActive = value;
    // The request is taken and cleared before listing, so a nested call cannot list twice.
    // Deactivating drops a waiting request.
    bool list = value && FPendingList;
    FPendingList = false;
    if (list)
        ListDirectory();
}

void TZMWorker::SetZipFileName(const AnsiString& name)
{
    ZipFileName = name;
    ListDirectory();
}

void TZMWorker::SetPasswordReqCount(uint32_t n)
{
    // Capped at 15: 20 becomes 15, and 0 stays 0.
    if (n != PasswordReqCount)
        PasswordReqCount = n <= 15 ? n : 15;
}
