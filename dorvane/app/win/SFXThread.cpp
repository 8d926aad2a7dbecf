#include "dorvane/app/SFXThread.h"

#include "dorvane/Res.h"

#include "rtl/OSError.h"
#include "rtl/Platform.h"
#include "rtl/TempName.h"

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

// The first bytes of a file (fewer when it is shorter).
std::string Head(const WideString& name, size_t count)
{
    std::string bytes(count, '\0');
    const Platform::THandle h = Platform::FileOpen(name, Platform::fmOpenRead | Platform::fmShareDenyNone);
    if (h == Platform::InvalidHandle)
        return {};
    const int32_t got = Platform::FileRead(h, bytes.data(), int32_t(count));
    Platform::FileClose(h);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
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
        result = FZipMaster->WriteSelfExtractor();
        if (result == 0) {
            FZipMaster->Activate();
            RemoveLeftTempFiles();
            FAdding = true;
            result = FZipMaster->Run();
        }
    } catch (...) {
        // Whatever escaped the component: the job did not complete.
    }
    // A failure that reached no message still fails the job: the result is examined as well.
    if (result != 0 && !FCancelled)
        FFailed = true;
    // Only a complete self-extractor, on the disk, takes the old output's place.
    if (!FCancelled && !FFailed &&
        !(FlushFile(FTemp.FileName()) && Platform::FileReplace(FTemp.FileName(), FOutputFile)))
        FFailed = true;
    if (FCancelled || FFailed)
        FTemp.DeleteAndRelease();
    else
        FTemp.Release();
}

// Temporary files that killed jobs left beside the output go now; one that can't go is at least
// never packed. Ours beyond doubt: no job holds it, and it is empty or starts as our own new
// self-extractor does (the stub), which nothing but a job of ours writes under such a name.
void TSFXThread::RemoveLeftTempFiles()
{
    const WideString& own = FTemp.FileName();
    const size_t slash = own.rfind(u'\\');
    const WideString folder = own.substr(0, slash + 1);
    const std::string stub = Head(own, 4096);
    auto ours = [&](const WideString& name) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(W(name), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        if (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0)
            return true; // killed right after its name was taken: nothing in it to lose
        return stub.size() == 4096 && Head(name, stub.size()) == stub;
    };
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(folder + u"*"), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<WideString> names;
    do {
        const WideString leaf(reinterpret_cast<const char16_t*>(fd.cFileName));
        if (IsTempFileName(leaf) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(folder + leaf);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    for (const WideString& name : names) {
        if (CompareStringOrdinal(W(name), int(name.size()), W(own), int(own.size()), TRUE) == CSTR_EQUAL)
            continue;
        if (RemoveLeftTempFile(name, ours) || TempFileInUse(name) || !ours(name))
            continue;
        if (std::optional<AnsiString> ansi = WideToAnsiExact(name))
            FZipMaster->Exclude(*ansi);
    }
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
