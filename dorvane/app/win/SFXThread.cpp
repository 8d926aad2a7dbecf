#include "dorvane/app/SFXThread.h"

#include "dorvane/Res.h"

#include "rtl/Platform.h"

#include <windows.h>

namespace {
AnsiString ProgramFolder()
{
    WideString exe = Platform::ModuleFileName();
    const size_t slash = exe.rfind(u'\\');
    return WideToAnsi(slash == WideString::npos ? WideString() : exe.substr(0, slash));
}
} // namespace

TSFXThread::TSFXThread(int CompLevel, const WideString& InputFolder, const WideString& OutputFile,
                       const WideString& RunFile)
    : TThread(true), FOutputFile(OutputFile)
{
    FResumeEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    Platform::SetCurrentDir(InputFolder);

    TZipJobSettings settings;
    settings.EngineFolder = ProgramFolder();
    settings.CompLevel = CompLevel;
    settings.OutputFile = WideToAnsi(OutputFile);
    settings.Caption = WideToAnsi(SLoading);
    settings.RunFile = WideToAnsi(RunFile);
    FZipMaster = std::make_unique<TZipJob>(settings);
    FZipMaster->OnTotalProgress = [this](int32_t pc) { ZipTotalProgress(pc); };
    FZipMaster->OnCheckTerminate = [this] { return ZipCheckTerminate(); };
    FZipMaster->OnMessage = [this](int32_t code) { ZipMessage(code); };
}

TSFXThread::~TSFXThread()
{
    FZipMaster.reset();
    if (FResumeEvent)
        CloseHandle(FResumeEvent);
}

void TSFXThread::Execute()
{
    int32_t result = -1;
    try {
        result = FZipMaster->Run();
    } catch (...) {
        // Whatever escaped the component: the job did not complete.
    }
    // A failure that reached no message still fails the job: the result is examined as well.
    if (result != 0 && !FCancelled)
        FFailed = true;
    // A job that did not complete leaves nothing that looks like a self-extractor (the file did not
    // exist before the job: the form removed it or found none).
    if (FCancelled || FFailed) {
        const int32_t attr = Platform::FileGetAttr(FOutputFile);
        if (attr != -1 && (attr & Platform::faDirectory) == 0)
            Platform::FileDelete(FOutputFile);
    }
}

void TSFXThread::ZipTotalProgress(int32_t PerCent)
{
    FPercent = PerCent;
    Synchronize([this] { SyncProgress(); });
}

void TSFXThread::SyncProgress()
{
    if (OnProgress)
        OnProgress(FPercent);
}

bool TSFXThread::ZipCheckTerminate()
{
    while (FHoldRequested) {
        FHeld = true;
        WaitForSingleObject(FResumeEvent, INFINITE);
    }
    FHeld = false;
    if (Terminated())
        FCancelled = true;
    return Terminated();
}

void TSFXThread::ZipMessage(int32_t ErrCode)
{
    if (ErrCode != 0)
        FFailed = true;
}

void TSFXThread::RequestHold()
{
    ResetEvent(FResumeEvent);
    FHoldRequested = true;
}

void TSFXThread::ReleaseHold()
{
    FHoldRequested = false;
    SetEvent(FResumeEvent);
}
