// The self-extractor stub: reads the header behind its own image, extracts the archive part behind it
// into the chosen folder, runs the command and cleans up.
#include "WinTarget.h"

#include "zipformat/StubMark.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shellapi.h>

using namespace sfx;

namespace {

enum : int { ExitFailed = 1, ExitCancelled = 2 };
enum : int {
    IDC_FOLDER = 101, IDC_BROWSE, IDC_OVERWRITE = 110, IDC_SKIP, IDC_ASK, IDC_RUN = 120, IDC_FILES = 130,
    IDC_SHOWFILES, IDC_STATUS = 140, IDC_PROGRESS
};
constexpr UINT WM_APP_DONE = WM_APP + 1;

SfxSettings settings;
std::wstring title;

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

std::wstring FullPath(const std::wstring& path)
{
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!n)
        return path;
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(m);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

std::wstring Expand(const std::wstring& text)
{
    if (!(settings.Options & SFXOpt(soExpandVariables)))
        return text;
    std::wstring out(32768, L'\0');
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (!n || n > out.size())
        return text;
    out.resize(n - 1);
    return out;
}

bool CreateFolderPath(const std::wstring& folder)
{
    const DWORD attr = GetFileAttributesW(folder.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES)
        return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = folder.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 2 && !CreateFolderPath(folder.substr(0, cut)))
        return false;
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A new folder under the user's temp folder that nobody else can have prepared.
std::wstring CreatePrivateTempFolder()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (!n || n > MAX_PATH)
        return {};
    LARGE_INTEGER counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QueryPerformanceCounter(&counter);
        const unsigned long long tag = (static_cast<unsigned long long>(counter.QuadPart) * 2654435761ull) ^
                                       (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ attempt;
        wchar_t name[40];
        wsprintfW(name, L"qsfx%08lx", static_cast<unsigned long>(tag ^ (tag >> 32)));
        const std::wstring folder = FullPath(std::wstring(temp) + name);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

HFONT UiFont()
{
    static HFONT font = [] {
        NONCLIENTMETRICSW m{};
        m.cbSize = sizeof m;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        return CreateFontIndirectW(&m.lfMessageFont);
    }();
    return font;
}

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id,
           DWORD exStyle = 0)
{
    HWND c = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
    return c;
}

HWND TopWindow(const wchar_t* cls, WNDPROC proc, int width, int height)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    RECT r{0, 0, width, height};
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_POPUP;
    AdjustWindowRect(&r, style, FALSE);
    const int w = r.right - r.left, h = r.bottom - r.top;
    return CreateWindowExW(WS_EX_APPWINDOW, cls, title.c_str(), style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                           (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, wc.hInstance, nullptr);
}

// ---- The choice dialog (when the archive does not run by itself) ----

struct Choice {
    std::wstring Folder;
    TSFXOverwriteMode Mode = somAsk;
    bool Run = true;
    std::vector<uint8_t> Selected;
    bool Done = false, Ok = false;
    const ZipDirectory* Dir = nullptr;
} choice;

LRESULT CALLBACK ChoiceProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_BROWSE: {
            BROWSEINFOW bi{};
            bi.hwndOwner = wnd;
            bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
            if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi)) {
                wchar_t path[MAX_PATH];
                if (SHGetPathFromIDListW(item, path))
                    SetDlgItemTextW(wnd, IDC_FOLDER, path);
                CoTaskMemFree(item);
            }
            return 0;
        }
        case IDC_SHOWFILES:
            ShowWindow(GetDlgItem(wnd, IDC_FILES), SW_SHOW);
            EnableWindow(GetDlgItem(wnd, IDC_SHOWFILES), FALSE);
            return 0;
        case IDOK: {
            wchar_t folder[32768];
            GetDlgItemTextW(wnd, IDC_FOLDER, folder, 32768);
            choice.Folder = folder;
            if (GetDlgItem(wnd, IDC_OVERWRITE))
                choice.Mode = IsDlgButtonChecked(wnd, IDC_OVERWRITE) ? somOverwrite
                              : IsDlgButtonChecked(wnd, IDC_SKIP)    ? somSkip
                                                                     : somAsk;
            if (GetDlgItem(wnd, IDC_RUN))
                choice.Run = IsDlgButtonChecked(wnd, IDC_RUN) == BST_CHECKED;
            if (HWND list = GetDlgItem(wnd, IDC_FILES)) {
                choice.Selected.assign(choice.Dir->Entries.size(), 0);
                const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
                for (int i = 0; i < count; ++i)
                    if (SendMessageW(list, LB_GETSEL, i, 0) > 0)
                        choice.Selected[SendMessageW(list, LB_GETITEMDATA, i, 0)] = 1;
            }
            choice.Ok = choice.Done = true;
            return 0;
        }
        case IDCANCEL:
            choice.Done = true;
            return 0;
        }
        break;
    case WM_CLOSE:
        choice.Done = true;
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

bool AskChoice(const ZipDirectory& dir, const std::wstring& folder)
{
    const bool askFiles = (settings.Options & SFXOpt(soAskFiles)) && !(settings.Options & SFXOpt(soForceHideFiles));
    const bool modes = !(settings.Options & SFXOpt(soHideOverWriteBox));
    const bool run = (settings.Options & SFXOpt(soAskCmdLine)) && !settings.CommandLine.empty();
    const int height = 104 + (modes ? 80 : 0) + (run ? 28 : 0) + (askFiles ? 160 : 0);
    choice.Dir = &dir;
    choice.Mode = settings.OverwriteMode;
    HWND wnd = TopWindow(L"QuentaraSfxChoice", ChoiceProc, 420, height);
    int y = 12;
    Child(wnd, L"STATIC", L"Extract the files to:", 0, 12, y, 396, 18, -1);
    y += 22;
    Child(wnd, L"EDIT", folder.c_str(), WS_TABSTOP | ES_AUTOHSCROLL, 12, y, 360, 22, IDC_FOLDER, WS_EX_CLIENTEDGE);
    Child(wnd, L"BUTTON", L"...", WS_TABSTOP, 378, y, 30, 22, IDC_BROWSE);
    y += 32;
    if (modes) {
        Child(wnd, L"BUTTON", L"Existing files", BS_GROUPBOX, 12, y, 396, 74, -1);
        const wchar_t* labels[3] = {L"&Overwrite existing files", L"&Skip existing files", L"As&k before overwriting"};
        for (int i = 0; i < 3; ++i)
            Child(wnd, L"BUTTON", labels[i], BS_AUTORADIOBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), 24, y + 18 + 18 * i,
                  370, 18, IDC_OVERWRITE + i);
        CheckRadioButton(wnd, IDC_OVERWRITE, IDC_ASK, IDC_OVERWRITE + static_cast<int>(settings.OverwriteMode));
        y += 80;
    }
    if (run) {
        Child(wnd, L"BUTTON", (L"&Run after extraction: " + AnsiToW(settings.CommandLine)).c_str(),
              BS_AUTOCHECKBOX | WS_TABSTOP, 12, y, 396, 20, IDC_RUN);
        CheckDlgButton(wnd, IDC_RUN, BST_CHECKED);
        y += 28;
    }
    if (askFiles) {
        HWND list = Child(wnd, L"LISTBOX", L"", LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, 12, y,
                          396, 150, IDC_FILES, WS_EX_CLIENTEDGE);
        for (size_t i = 0; i < dir.Entries.size(); ++i) {
            const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToW(dir.Entries[i].Path).c_str()));
            SendMessageW(list, LB_SETITEMDATA, at, static_cast<LPARAM>(i));
        }
        SendMessageW(list, LB_SETSEL, TRUE, -1);
        if (settings.Options & SFXOpt(soInitiallyHideFiles))
            ShowWindow(list, SW_HIDE);
        y += 160;
    }
    if (askFiles && (settings.Options & SFXOpt(soInitiallyHideFiles)))
        Child(wnd, L"BUTTON", L"&Files >>", WS_TABSTOP, 12, y, 90, 26, IDC_SHOWFILES);
    Child(wnd, L"BUTTON", L"&Extract", BS_DEFPUSHBUTTON | WS_TABSTOP, 228, y, 86, 26, IDOK);
    Child(wnd, L"BUTTON", L"Cancel", WS_TABSTOP, 322, y, 86, 26, IDCANCEL);
    ShowWindow(wnd, SW_SHOW);
    MSG m;
    while (!choice.Done && GetMessageW(&m, nullptr, 0, 0) > 0)
        if (!IsDialogMessageW(wnd, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    DestroyWindow(wnd);
    return choice.Ok;
}

// ---- Extraction with the progress window ----

struct Job {
    Extractor Ex;
    IByteSource* Source = nullptr;
    const ZipDirectory* Dir = nullptr;
    WinTarget* Target = nullptr;
    ExtractOptions Options;
    bool Ok = false, Finished = false;
    std::string Error;
    HWND Wnd = nullptr;
} job;

LRESULT CALLBACK ProgressProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TIMER: {
        const uint64_t total = job.Dir->TotalSize;
        const int pos = total ? static_cast<int>(job.Ex.BytesDone() * 1000 / total) : 0;
        SendDlgItemMessageW(wnd, IDC_PROGRESS, PBM_SETPOS, pos, 0);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL && (settings.Options & SFXOpt(soCanBeCancelled))) {
            job.Ex.Cancel();
            EnableWindow(GetDlgItem(wnd, IDCANCEL), FALSE);
            SetDlgItemTextW(wnd, IDC_STATUS, L"Cancelling...");
        }
        return 0;
    case WM_CLOSE:
        SendMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_APP_DONE:
        job.Finished = true;
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

DWORD WINAPI ExtractionThread(void*)
{
    job.Ok = job.Ex.Run(*job.Source, *job.Dir, *job.Target, job.Options, job.Error);
    PostMessageW(job.Wnd, WM_APP_DONE, 0, 0);
    return 0;
}

bool RunExtraction(IByteSource& source, const ZipDirectory& dir, WinTarget& target, const ExtractOptions& options,
                   std::string& error)
{
    job.Source = &source;
    job.Dir = &dir;
    job.Target = &target;
    job.Options = options;
    HWND wnd = TopWindow(L"QuentaraSfxProgress", ProgressProc, 360, 96);
    job.Wnd = wnd;
    Child(wnd, L"STATIC", L"Extracting files...", SS_LEFT, 12, 10, 336, 18, IDC_STATUS);
    Child(wnd, PROGRESS_CLASSW, L"", 0, 12, 32, 336, 18, IDC_PROGRESS);
    SendDlgItemMessageW(wnd, IDC_PROGRESS, PBM_SETRANGE32, 0, 1000);
    HWND cancel = Child(wnd, L"BUTTON", L"Cancel", WS_TABSTOP, 262, 60, 86, 26, IDCANCEL);
    if (!(settings.Options & SFXOpt(soCanBeCancelled)))
        EnableWindow(cancel, FALSE);
    job.Options.AskOverwrite = [](const std::string& path) {
        const std::wstring q = L"The file \"" + Utf8ToW(path) + L"\" exists already.\nDo you want to replace it?";
        return MessageBoxW(nullptr, q.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
    };
    ShowWindow(wnd, SW_SHOW);
    SetTimer(wnd, 1, 100, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, ExtractionThread, nullptr, 0, nullptr);
    if (!worker)
        ExtractionThread(nullptr);
    MSG m;
    while (!job.Finished && GetMessageW(&m, nullptr, 0, 0) > 0)
        if (!IsDialogMessageW(wnd, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    if (worker) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    KillTimer(wnd, 1);
    DestroyWindow(wnd);
    error = job.Error;
    return job.Ok;
}

// ---- The command ----

bool IsFileIn(const std::wstring& folder, const std::wstring& relative, std::wstring& full)
{
    std::string safe;
    if (!MakeSafeRelativePath(WToUtf8(relative), safe))
        return false;
    std::wstring w = Utf8ToW(safe);
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    full = folder + L"\\" + w;
    const DWORD attr = GetFileAttributesW(LongPathForm(full).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The program is named relative to the extraction folder, quoted or not; what follows it are its arguments.
bool ResolveCommand(const std::wstring& folder, const std::wstring& command, std::wstring& program,
                    std::wstring& args)
{
    std::wstring cmd = command;
    while (!cmd.empty() && cmd.front() == L' ')
        cmd.erase(0, 1);
    if (!cmd.empty() && cmd.front() == L'"') {
        const size_t close = cmd.find(L'"', 1);
        const std::wstring name = cmd.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        args = close == std::wstring::npos ? L"" : cmd.substr(close + 1);
        while (!args.empty() && args.front() == L' ')
            args.erase(0, 1);
        return IsFileIn(folder, name, program);
    }
    // Unquoted: the longest leading part that names an extracted file.
    for (size_t end = cmd.size(); end != std::wstring::npos && end > 0; end = cmd.rfind(L' ', end - 1)) {
        if (end < cmd.size() && cmd[end] != L' ')
            continue;
        if (IsFileIn(folder, cmd.substr(0, end), program)) {
            args = end < cmd.size() ? cmd.substr(end + 1) : L"";
            return true;
        }
        if (end == 0)
            break;
    }
    return false;
}

// A name the system starts a program by: its full path when that fits the system's limit of 259
// characters, else its short name (every part in its 8.3 form) when the volume has short names and
// that fits; empty when neither does.
std::wstring StartableName(const std::wstring& full)
{
    if (full.size() < MAX_PATH)
        return full;
    const std::wstring longForm = LongPathForm(full);
    std::wstring shortName(GetShortPathNameW(longForm.c_str(), nullptr, 0), L'\0');
    const DWORD n = shortName.empty()
                        ? 0
                        : GetShortPathNameW(longForm.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
    if (n == 0 || n >= shortName.size())
        return {};
    shortName.resize(n);
    if (shortName.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        shortName = L"\\\\" + shortName.substr(8);
    else if (shortName.compare(0, 4, L"\\\\?\\") == 0)
        shortName.erase(0, 4);
    return shortName.size() < MAX_PATH ? shortName : std::wstring();
}

bool RunCommand(const std::wstring& folder, int& exitCode, std::string& error)
{
    exitCode = 0;
    std::wstring found, args;
    if (!ResolveCommand(folder, AnsiToW(settings.CommandLine), found, args)) {
        error = "The program to start, " + WToUtf8(AnsiToW(settings.CommandLine)) +
                ", is not among the extracted files.";
        return false;
    }
    const std::wstring program = StartableName(found);
    if (program.empty()) {
        error = "The program " + WToUtf8(found) + " could not be started: its path is too long (" +
                WToUtf8(DecimalW(found.size())) + " characters, the system starts programs up to " +
                WToUtf8(DecimalW(MAX_PATH - 1)) + ").";
        return false;
    }
    const size_t dot = found.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : found.substr(dot);
    CharUpperW(ext.data());
    HANDLE process = nullptr;
    if (ext == L".EXE" || ext == L".COM") {
        std::wstring line = L"\"" + program + L"\"" + (args.empty() ? L"" : L" " + args);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
            error = "The program " + WToUtf8(found) + " could not be started: " + SystemErrorText(GetLastError());
            return false;
        }
        CloseHandle(pi.hThread);
        process = pi.hProcess;
    } else {
        SHELLEXECUTEINFOW sei{};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        sei.lpFile = program.c_str();
        sei.lpParameters = args.empty() ? nullptr : args.c_str();
        sei.lpDirectory = folder.c_str();
        sei.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&sei)) {
            error = "The file " + WToUtf8(found) + " could not be opened: " + SystemErrorText(GetLastError());
            return false;
        }
        process = sei.hProcess;
        if (!process)
            return true;
    }
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    exitCode = static_cast<int>(code);
    return true;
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
        if (!AskChoice(dir, volatileFolder ? L"" : folder))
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
    const bool ok = RunExtraction(*source, dir, target, options, error);
    if (!ok) {
        // Nothing half-extracted stays or runs.
        job.Ex.Undo(target);
        if (removeFolder)
            RemoveTree(folder);
        return Fail(nullptr, error, job.Ex.Cancelled() ? ExitCancelled : ExitFailed);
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
