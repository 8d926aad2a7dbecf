// The self-extractor stub: reads the header behind its own image, extracts the archive part behind it
// into the chosen folder, runs the command and cleans up.
#include "Stub.h"

#include "zipformat/StubMark.h"

#include <commctrl.h>
#include <objbase.h>

using namespace sfx;

SfxSettings sfx::settings;
std::wstring sfx::title;

namespace {

enum : int { ExitFailed = 1, ExitCancelled = 2 };

// A planted DLL beside a downloaded installer must never be loaded: System32 only, first of all.
void RestrictDllSearch()
{
    using SetDirs = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDirs = kernel ? reinterpret_cast<SetDirs>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))) : nullptr;
    if (setDirs)
        setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

int Fail(HWND owner, const std::string& why, int code = ExitFailed)
{
    MessageBoxW(owner, Utf8ToW(why).c_str(), title.c_str(), MB_OK | (code == ExitCancelled ? MB_ICONINFORMATION : MB_ICONERROR));
    return code;
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

int Main()
{
    const std::wstring self = ModulePath();
    {
        const size_t slash = self.find_last_of(L"\\/");
        title = self.substr(slash + 1);
    }
    WinFileSource file(self);
    std::string error;
    if (!file.IsOpen())
        return Fail(nullptr, "This program cannot read its own file: " + SystemErrorText(GetLastError()));
    if (!ReadSfxHeader(file, PEImageEnd(file), settings, error))
        return Fail(nullptr, error);
    if (!settings.DialogTitle.empty())
        title = AnsiToW(settings.DialogTitle);

    // A detached archive is a file of its own beside this one.
    std::unique_ptr<WinFileSource> detached;
    IByteSource* source = &file;
    uint64_t archiveStart = settings.ArchiveStart, archiveEnd = settings.ArchiveEnd;
    if (settings.Detached) {
        const std::wstring name = self.substr(0, self.find_last_of(L"\\/") + 1) + AnsiToW(settings.DetachedName) +
                                  (settings.DetachedExt.empty() ? L"" : L"." + AnsiToW(settings.DetachedExt));
        detached = std::make_unique<WinFileSource>(name);
        if (!detached->IsOpen())
            return Fail(nullptr, "The archive " + WToUtf8(name) + " cannot be opened: " + SystemErrorText(GetLastError()));
        source = detached.get();
        archiveStart = 0;
        archiveEnd = detached->Size();
    }
    ZipDirectory dir;
    if (!ReadZipDirectory(*source, archiveStart, archiveEnd, OemToUtf8, dir, error))
        return Fail(nullptr, error);

    if (!settings.Message.empty()) {
        const UINT style = settings.MessageFlags ? settings.MessageFlags : MB_OK | MB_ICONINFORMATION;
        const int answer = MessageBoxW(nullptr, AnsiToW(settings.Message).c_str(), title.c_str(), style);
        if (answer == IDCANCEL || answer == IDNO || answer == IDABORT)
            return ExitCancelled;
    }

    const bool volatileFolder = settings.DefaultExtractPath == "<VOLATILE>";
    const std::wstring selfName = self.substr(self.find_last_of(L"\\/") + 1);
    const bool autoRun = (settings.Options & SFXOpt(soAutoRun)) ||
                         ((settings.Options & SFXOpt(soCheckAutoRunFileName)) && !selfName.empty() && selfName[0] == L'!');
    std::wstring folder = volatileFolder ? L"" : Expand(AnsiToW(settings.DefaultExtractPath));
    if (!volatileFolder && folder.empty())
        folder = self.substr(0, self.find_last_of(L"\\/"));
    ExtractOptions options;
    options.OverwriteMode = settings.OverwriteMode;
    options.CreateEmptyDirs = (settings.Options & SFXOpt(soCreateEmptyDirs)) != 0;
    bool runCommand = !settings.CommandLine.empty();
    if (!autoRun) {
        Choice choice;
        if (!AskChoice(dir, volatileFolder ? L"" : folder, choice))
            return ExitCancelled;
        options.OverwriteMode = choice.Mode;
        options.Selected = choice.Selected;
        runCommand = runCommand && choice.Run;
        if (!volatileFolder || !choice.Folder.empty()) {
            folder = Expand(choice.Folder);
            if (folder.empty()) {
                return Fail(nullptr, "No folder was given to extract the files to.");
            }
        }
    } else if (runCommand && (settings.Options & SFXOpt(soAskCmdLine))) {
        const std::wstring q = L"After extraction, run " + AnsiToW(settings.CommandLine) + L"?";
        runCommand = MessageBoxW(nullptr, q.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }

    // The folder: a private temp folder, the chosen one, or the fallback when that cannot be made.
    bool removeFolder = false;
    if (volatileFolder && folder.empty()) {
        folder = CreatePrivateTempFolder();
        removeFolder = !folder.empty();
        if (folder.empty())
            return Fail(nullptr, "No temporary folder could be created: " + SystemErrorText(GetLastError()));
    } else {
        folder = FullPath(folder);
        if (!CreateFolderPath(folder)) {
            const DWORD why = GetLastError();
            const std::wstring fallback = Expand(AnsiToW(settings.FallbackExtractPath));
            if (fallback.empty() || !CreateFolderPath(FullPath(fallback)))
                return Fail(nullptr, "The folder " + WToUtf8(folder) + " could not be created: " + SystemErrorText(why));
            folder = FullPath(fallback);
        }
    }

    WinTarget target(folder);
    Extractor extractor;
    const bool ok = RunExtraction(extractor, *source, dir, target, options, error);
    if (!ok) {
        // Nothing half-extracted stays or runs.
        extractor.Undo(target);
        if (removeFolder)
            RemoveTree(folder);
        return Fail(nullptr, error, extractor.Cancelled() ? ExitCancelled : ExitFailed);
    }
    int code = 0;
    if (runCommand) {
        if (!RunCommand(folder, code, error)) {
            if (removeFolder)
                RemoveTree(folder);
            return Fail(nullptr, error);
        }
    } else if (!(settings.Options & SFXOpt(soNoSuccessMsg))) {
        MessageBoxW(nullptr, (L"The files were extracted to " + folder + L".").c_str(), title.c_str(),
                    MB_OK | MB_ICONINFORMATION);
    }
    if (removeFolder) {
        // The started program's own children may still close their files for a moment.
        for (int attempt = 0; attempt < 20 && !RemoveTree(folder); ++attempt)
            Sleep(250);
    }
    return code;
}

// The mark a stub of any build carries, by which a file that a job began with it is known as ours.
__attribute__((section(".qzsfx"), used)) const stubmark::TMark StubMark = stubmark::Mark;

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Reached from the code, so that the linker's dropping of unreached sections keeps it.
    asm volatile("" : : "r"(&StubMark));
    RestrictDllSearch();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return Main();
}

// The stub is built without exceptions (see Runtime.cpp): what the library would throw ends it here.
void sfx::FatalError(const wchar_t* text)
{
    MessageBoxW(nullptr, text, title.c_str(), MB_OK | MB_ICONERROR);
    ExitProcess(ExitFailed);
}
