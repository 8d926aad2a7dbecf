#include "dorvane/app/SFXThread.h"

#include "dorvane/Res.h"

#include "rtl/OSError.h"
#include "rtl/Platform.h"
#include "rtl/TempName.h"

#include <windows.h>

namespace {
AnsiString Exact(const WideString& name)
{
    std::optional<AnsiString> ansi = WideToAnsiExact(name);
    if (!ansi)
        throw EConvertError(WideToAnsi(u"'" + name + u"' cannot be passed to the zip engine"));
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

// The output's own name and our temporary files beside it, when the output lies in the folder
// being packed: the old output stays until the new one replaces it and is not packed meanwhile.
std::vector<AnsiString> OutputExcludes(const WideString& inputFolder, const WideString& outputFile)
{
    WideString folder = Platform::ExpandFileName(inputFolder);
    if (!folder.empty() && folder.back() != u'\\')
        folder += u'\\';
    if (outputFile.size() <= folder.size() ||
        CompareStringOrdinal(reinterpret_cast<const wchar_t*>(folder.data()), int(folder.size()),
                             reinterpret_cast<const wchar_t*>(outputFile.data()), int(folder.size()),
                             TRUE) != CSTR_EQUAL)
        return {};
    // A separator in front makes the engine match the path, not the name in every folder.
    const AnsiString relative = ".\\" + Exact(outputFile.substr(folder.size()));
    return {relative, relative + ".~*.tmp.exe"};
}

bool FlushFile(const WideString& name)
{
    const Platform::THandle h = Platform::FileOpen(name, Platform::fmOpenWrite | Platform::fmShareDenyWrite);
    if (h == Platform::InvalidHandle)
        return false;
    const bool flushed = Platform::FileFlush(h);
    Platform::FileClose(h);
    return flushed;
}
} // namespace

TSFXThread::TSFXThread(int CompLevel, const WideString& InputFolder, const WideString& OutputFile,
                       const WideString& RunFile)
    : TThread(true), FOutputFile(OutputFile)
{
    // Without the input folder as the current one the file mask would pack whatever folder is.
    if (!Platform::SetCurrentDir(InputFolder))
        RaiseLastOSError();
    // The self-extractor is written beside the output and replaces it only once complete.
    FTempFile = TempNameBeside(OutputFile, u".exe");
    if (FTempFile.empty())
        throw EFCreateError(WideToAnsi(u"No temporary name beside '" + OutputFile + u"'"));

    TZipJobSettings settings;
    settings.EngineFolder = ProgramFolder();
    settings.CompLevel = CompLevel;
    settings.OutputFile = Exact(FTempFile);
    settings.Caption = WideToAnsi(SLoading);
    settings.RunFile = Exact(RunFile);
    settings.Excludes = OutputExcludes(InputFolder, OutputFile);
    FZipMaster = std::make_unique<TZipJob>(settings);
    FZipMaster->OnTotalProgress = [this](int32_t pc) { ZipTotalProgress(pc); };
    FZipMaster->OnCheckTerminate = [this] { return ZipCheckTerminate(); };
    FZipMaster->OnMessage = [this](int32_t code) { ZipMessage(code); };

    FResumeEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!FResumeEvent)
        RaiseLastOSError();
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
    // Only a complete self-extractor, on the disk, takes the old output's place.
    if (!FCancelled && !FFailed && !(FlushFile(FTempFile) && Platform::FileReplace(FTempFile, FOutputFile)))
        FFailed = true;
    if (FCancelled || FFailed) {
        const int32_t attr = Platform::FileGetAttr(FTempFile);
        if (attr != -1 && (attr & Platform::faDirectory) == 0)
            Platform::FileDelete(FTempFile);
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
