#include "dorvane/app/SFXThread.h"

#include "dorvane/Res.h"

#include "rtl/OSError.h"
#include "rtl/Platform.h"
#include "rtl/TempLeftovers.h"
#include "zip/ZMXcpt.h"
#include "zipformat/DZRecords.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {
AnsiString Exact(const WideString& name)
{
    std::optional<AnsiString> ansi = WideToAnsiExact(name);
    if (!ansi)
        throw EJobNotStarted(u"'" + name + u"' cannot be passed to the zip engine.");
    return *ansi;
}

// The engine is loaded from here by its full name, so the name must be exact: a best-fit look-alike
// could be another folder with another library of that name. A folder the code page can't name is
// given by its short name.
AnsiString ProgramFolder()
{
    WideString exe = Platform::ModuleFileName();
    const size_t slash = exe.rfind(u'\\');
    const WideString folder = slash == WideString::npos ? WideString() : exe.substr(0, slash);
    if (std::optional<AnsiString> ansi = WideToAnsiExact(folder))
        return *ansi;
    const auto* w = reinterpret_cast<const wchar_t*>(folder.c_str());
    std::wstring shortName(GetShortPathNameW(w, nullptr, 0), L'\0');
    const DWORD n = GetShortPathNameW(w, shortName.data(), DWORD(shortName.size()));
    if (n == 0 || n >= shortName.size())
        RaiseLastOSError();
    return Exact(WideString(reinterpret_cast<const char16_t*>(shortName.data()), n));
}

} // namespace

TSFXThread::TSFXThread(int CompLevel, const WideString& InputFolder, const WideString& OutputFile,
                       const WideString& RunFile)
    : TThread(true), FOutputFile(OutputFile)
{
    // Without the input folder as the current one the file mask would pack whatever folder is.
    if (!Platform::SetCurrentDir(InputFolder))
        RaiseLastOSError();
    TZipJobSettings settings;
    settings.EngineFolder = ProgramFolder();
    settings.CompLevel = CompLevel;
    settings.Caption = WideToAnsi(SLoading);
    settings.RunFile = Exact(RunFile);
    // The old output stays until the new one replaces it, and is never packed into it, whatever the
    // spelling of either path (drive letters, short names, links); nor is any file that stands at the
    // output's name while the folder is walked (another job's finished output).
    settings.Excludes.push_back(Exact(OutputFile));
    FResumeEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!FResumeEvent)
        RaiseLastOSError();

    // The self-extractor is written beside the output and replaces it only once complete.
    if (!FTemp.Claim(OutputFile)) {
        const uint32_t error = Platform::GetLastError();
        CloseHandle(FResumeEvent);
        throw EJobNotStarted(u"No temporary file could be made beside '" + OutputFile + u"': " +
                             AnsiToWide(Platform::SysErrorMessage(error)));
    }
    try {
        settings.OutputFile = Exact(FTemp.FileName());
        FZipMaster = std::make_unique<TZipJob>(settings);
    } catch (...) {
        // A job that never runs leaves nothing behind.
        FTemp.DeleteAndRelease();
        CloseHandle(FResumeEvent);
        throw;
    }
    FZipMaster->OnTotalProgress = [this](int32_t pc) { ZipTotalProgress(pc); };
    FZipMaster->OnCheckTerminate = [this] { return ZipCheckTerminate(); };
    FZipMaster->OnMessage = [this](int32_t code, const AnsiString& text) { ZipMessage(code, text); };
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
        result = FZipMaster->WriteSelfExtractor();
        if (result == 0) {
            FZipMaster->Activate();
            // What killed jobs left beside the output goes now; whatever stays is never packed.
            RemoveLeftTempFiles(FTemp.FileName());
            FAdding = true;
            result = FZipMaster->Run();
        }
    } catch (...) {
        // Whatever escaped the component: the job did not complete.
    }
    // A failure that reached no message still fails the job: the result is examined as well.
    if (result != 0 && !FCancelled)
        FFailed = true;
    // Only a complete self-extractor, on the disk, takes the old output's place; one that no longer
    // starts with our stub was taken away while the engine had it, and the engine wrote a plain archive.
    if (!FCancelled && !FFailed) {
        if (FTemp.Content() == TTempContent::Foreign) {
            FFailed = true;
        } else if (!FTemp.MoveOver(FOutputFile)) {
            FFailed = true;
            AnsiString why = Platform::SysErrorMessage(Platform::GetLastError());
            while (!why.empty() && (why.back() == '\r' || why.back() == '\n' || why.back() == ' '))
                why.pop_back();
            FReason = AnsiToWide(why);
        }
    }
    if (FCancelled || FFailed)
        FTemp.DeleteAndRelease();
}

void TSFXThread::ZipTotalProgress(int32_t PerCent)
{
    if (!FAdding)
        return;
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

void TSFXThread::ZipMessage(int32_t ErrCode, const AnsiString& Text)
{
    if (ErrCode == 0)
        return;
    FFailed = true;
    // The archive could not be written, flushed or put in place, or the self-extractor not written: the
    // engine's text, or the component's, ends in the system's reason (a full disk), which the user is told.
    const bool unwritten = ErrCode == DZ_ERR_WRITE || ErrCode == DZ_ERR_CREATE || ErrCode == CannotWriteMessage;
    if (FReason.empty() && unwritten && !Text.empty())
        FReason = AnsiToWide(Text.back() == '.' ? Text : Text + ".");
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
