// The stub's windows: the choice dialog shown when the archive does not run by itself, and the
// progress window the extraction runs behind.
#include "Stub.h"

#include <commctrl.h>
#include <shlobj.h>

namespace sfx {

namespace {

enum : int {
    IDC_FOLDER = 101, IDC_BROWSE, IDC_OVERWRITE = 110, IDC_SKIP, IDC_ASK, IDC_RUN = 120, IDC_FILES = 130,
    IDC_SHOWFILES, IDC_STATUS = 140, IDC_PROGRESS
};
// Posted by the extraction thread to the progress window once the run has ended, so that the flag
// stopping the message loop is set on the window's own thread.
constexpr UINT WM_APP_DONE = WM_APP + 1;

// Builds the font of the system's message boxes on the first call and hands out the same handle
// afterwards. A control does not own the font set on it, so the handle must stay valid as long as
// a control uses it.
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
    // A child window has no menu, so CreateWindowExW takes the control id in the menu parameter.
    // Labels pass -1 because nothing looks them up.
    HWND c = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
    return c;
}

// Width and height mean the client area: AdjustWindowRect adds caption and border, and the result
// is centred on the primary screen. The window comes back hidden, so callers can fill it before
// showing it. The style has no sizing border, which suits the fixed control positions.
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

struct ChoiceDialog {
    Choice* Out = nullptr;
    // Done ends the message loop in AskChoice; Ok tells the Extract button from Cancel. Nothing
    // sets them back to false, so this state serves one showing.
    bool Done = false, Ok = false;
    const ZipDirectory* Dir = nullptr;
} dialog;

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
            Choice& choice = *dialog.Out;
            wchar_t folder[32768];
            GetDlgItemTextW(wnd, IDC_FOLDER, folder, 32768);
            choice.Folder = folder;
            // GetDlgItem gives null for a group AskChoice did not create. The field then keeps its
            // value, which for Mode is the setting AskChoice stored beforehand.
            if (GetDlgItem(wnd, IDC_OVERWRITE))
                choice.Mode = IsDlgButtonChecked(wnd, IDC_OVERWRITE) ? somOverwrite
                              : IsDlgButtonChecked(wnd, IDC_SKIP)    ? somSkip
                                                                     : somAsk;
            if (GetDlgItem(wnd, IDC_RUN))
                choice.Run = IsDlgButtonChecked(wnd, IDC_RUN) == BST_CHECKED;
            if (HWND list = GetDlgItem(wnd, IDC_FILES)) {
                // One flag per archive entry, cleared first and then set for each selected row. A
                // list that was never unfolded counts too: its rows start selected, so it yields
                // all ones.
                choice.Selected.assign(dialog.Dir->Entries.size(), 0);
                const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
                for (int i = 0; i < count; ++i)
                    if (SendMessageW(list, LB_GETSEL, i, 0) > 0)
                        choice.Selected[SendMessageW(list, LB_GETITEMDATA, i, 0)] = 1;
            }
            dialog.Ok = dialog.Done = true;
            return 0;
        }
        case IDCANCEL:
            dialog.Done = true;
            return 0;
        }
        break;
    case WM_CLOSE:
        // The window is not destroyed here; AskChoice does that once its loop has seen Done. Ok
        // stays false, as with Cancel.
        dialog.Done = true;
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

// ---- Extraction with the progress window ----

struct Job {
    // These point at RunExtraction's arguments and are set before the thread starts, so
    // RunExtraction must not return while the thread runs.
    Extractor* Ex = nullptr;
    IByteSource* Source = nullptr;
    const ZipDirectory* Dir = nullptr;
    WinTarget* Target = nullptr;
    ExtractOptions Options;
    // The extraction thread writes Ok and Error, and they are read after it has ended. Finished is
    // set by the window procedure when the posted message arrives.
    bool Ok = false, Finished = false;
    std::string Error;
    HWND Wnd = nullptr;
} job;

LRESULT CALLBACK ProgressProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TIMER: {
        const uint64_t total = job.Dir->TotalSize;
        // The bar runs from 0 to 1000: 50 MB done of 200 MB gives 250. A total of 0 must not reach
        // the division.
        const int pos = total ? static_cast<int>(job.Ex->BytesDone() * 1000 / total) : 0;
        SendDlgItemMessageW(wnd, IDC_PROGRESS, PBM_SETPOS, pos, 0);
        return 0;
    }
    case WM_COMMAND:
        // The option is tested here as well as on the button, because the close box sends the same
        // command. The window stays open after Cancel until the extraction reports its end.
        if (LOWORD(wp) == IDCANCEL && (settings.Options & SFXOpt(soCanBeCancelled))) {
            job.Ex->Cancel();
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
    job.Ok = job.Ex->Run(*job.Source, *job.Dir, *job.Target, job.Options, job.Error);
    // Comes after the result is stored, and is posted rather than sent, so this thread does not
    // wait for the window.
    PostMessageW(job.Wnd, WM_APP_DONE, 0, 0);
    return 0;
}

} // namespace

bool AskChoice(const ZipDirectory& dir, const std::wstring& folder, Choice& choice)
{
    const bool askFiles = (settings.Options & SFXOpt(soAskFiles)) && !(settings.Options & SFXOpt(soForceHideFiles));
    const bool modes = !(settings.Options & SFXOpt(soHideOverWriteBox));
    const bool run = (settings.Options & SFXOpt(soAskCmdLine)) && !settings.CommandLine.empty();
    // Must match the steps of y below. The fixed parts take 66 above, 26 for the buttons and 12 of
    // margin, together 104; with all three groups the height is 372 and the buttons start at 334.
    const int height = 104 + (modes ? 80 : 0) + (run ? 28 : 0) + (askFiles ? 160 : 0);
    dialog.Out = &choice;
    dialog.Dir = &dir;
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
        // Only the first button opens a group, so the arrow keys move among the three. The ids
        // must stay consecutive, since both this loop and CheckRadioButton count up from
        // IDC_OVERWRITE.
        for (int i = 0; i < 3; ++i)
            Child(wnd, L"BUTTON", labels[i], BS_AUTORADIOBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), 24, y + 18 + 18 * i,
                  370, 18, IDC_OVERWRITE + i);
        // Relies on somOverwrite, somSkip and somAsk having the values 0, 1 and 2, the order of
        // the labels.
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
            // Each row carries its entry's index, and ChoiceProc reads that back instead of
            // trusting the row's position.
            SendMessageW(list, LB_SETITEMDATA, at, static_cast<LPARAM>(i));
        }
        // Index -1 addresses every row, so all files are selected at the start.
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
    // IsDialogMessageW supplies the Tab, arrow and Esc handling of a dialog, which a plain window
    // lacks. Done is tested before GetMessageW, so the loop does not wait for another message
    // after the answer.
    while (!dialog.Done && GetMessageW(&m, nullptr, 0, 0) > 0)
        if (!IsDialogMessageW(wnd, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    DestroyWindow(wnd);
    return dialog.Ok;
}

bool RunExtraction(Extractor& extractor, IByteSource& source, const ZipDirectory& dir, WinTarget& target,
                   const ExtractOptions& options, std::string& error)
{
    job.Ex = &extractor;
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
    // Replaces any AskOverwrite in the caller's options, in the job's copy only. The box has no
    // owner window, so MB_TOPMOST keeps it from opening behind the progress window.
    job.Options.AskOverwrite = [](const std::string& path) {
        const std::wstring q = L"The file \"" + Utf8ToW(path) + L"\" exists already.\nDo you want to replace it?";
        return MessageBoxW(nullptr, q.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
    };
    ShowWindow(wnd, SW_SHOW);
    SetTimer(wnd, 1, 100, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, ExtractionThread, nullptr, 0, nullptr);
    // Without a thread the extraction runs right here. The window does not react meanwhile, but
    // the finished message is waiting in the queue when the loop below starts.
    if (!worker)
        ExtractionThread(nullptr);
    MSG m;
    while (!job.Finished && GetMessageW(&m, nullptr, 0, 0) > 0)
        if (!IsDialogMessageW(wnd, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    if (worker) {
        // The message is posted before the thread has returned, and the loop can also end on a
        // quit message. Only this wait makes it certain that the job is no longer in use.
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    KillTimer(wnd, 1);
    DestroyWindow(wnd);
    error = job.Error;
    return job.Ok;
}

} // namespace sfx
