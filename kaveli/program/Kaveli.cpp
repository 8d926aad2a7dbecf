// Kaveli: maps folders to free drive letters. One instance at a time; "-restore" maps the saved
// drives again at logon without a window. Plain ANSI dialogs throughout; a folder's name is read
// wide wherever it comes in and used only when the code page holds it exactly.
#include "kaveli/KaveliLogic.h"
#include "kaveli/iniproc.h"
#include "kaveli/program/resource.h"
#include "kaveli/subst.h"
#include "rtl/CommandLine.h"
#include "rtl/IniFiles.h"
#include "rtl/Platform.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

UINT FindInstanceMsg = 0;
int MainDialogId = IDD_MAIN_SEGOE;
int AboutDialogId = IDD_ABOUT_SEGOE;
int NoticeDialogId = IDD_NOTICE_SEGOE;
HINSTANCE Instance = nullptr;

const wchar_t* W(const WideString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
WideString FromW(const wchar_t* text) { return WideString(reinterpret_cast<const char16_t*>(text)); }

// The arguments after the program's name; quotes toggle, backslashes are ordinary. Wide: the
// ANSI command line has already put look-alikes in place of what the code page lacks.
std::vector<WideString> Arguments()
{
    std::vector<WideString> args = SplitCommandLine(std::u16string_view(FromW(GetCommandLineW())));
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

AnsiString LoadStr(UINT id)
{
    char buffer[1024];
    int n = LoadStringA(Instance, id, buffer, sizeof buffer);
    return AnsiString(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

WideString LoadStrW(UINT id)
{
    wchar_t buffer[1024];
    int n = LoadStringW(Instance, id, buffer, 1024);
    return WideString(reinterpret_cast<const char16_t*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
}

void ShowMsg(HWND owner, const AnsiString& text)
{
    MessageBoxA(owner, text.c_str(), LoadStr(IDS_CAPTION).c_str(), MB_OK);
}

// For texts that name folders: shown wide, as they are named.
void ShowMsg(HWND owner, const WideString& text)
{
    MessageBoxW(owner, W(text), W(LoadStrW(IDS_CAPTION)), MB_OK);
}

// Settings and registry errors end the action that raised them; the user is told why.
void ShowError(HWND owner, const char* text)
{
    MessageBoxA(owner, text, LoadStr(IDS_CAPTION).c_str(), MB_OK | MB_ICONERROR);
}

// The settings file is named exactly, whatever its folder is called. One marked read-only is left
// as it is, and the user is told so; settings kept under another name are named where they are.
void ShowError(HWND owner, const EIniFileException& e)
{
    const auto* kept = dynamic_cast<const EIniFileKept*>(&e);
    const WideString text = dynamic_cast<const EIniFileReadOnly*>(&e)
                                ? LoadStrW(IDS_SETTINGS_READ_ONLY) + u"\n\n" + e.FileName()
                            : kept ? LoadStrW(IDS_SETTINGS_KEPT) + u"\n\n" + kept->KeptName()
                                   : e.WideMessage();
    MessageBoxW(owner, W(text), W(LoadStrW(IDS_CAPTION)), MB_OK | MB_ICONERROR);
}

// Texts are read wide: the ANSI messages would hand back a best-fit look-alike ("Lodz" for "Łodz").
// Whole, however long: a cut path would name another folder.
WideString GetItemText(HWND dlg, int id)
{
    HWND item = GetDlgItem(dlg, id);
    std::vector<wchar_t> buffer(static_cast<size_t>(std::max(GetWindowTextLengthW(item), 0)) + 1);
    int n = GetWindowTextW(item, buffer.data(), static_cast<int>(buffer.size()));
    return WideString(reinterpret_cast<const char16_t*>(buffer.data()), n > 0 ? static_cast<size_t>(n) : 0);
}

WideString ListItem(HWND list, LRESULT index)
{
    LRESULT len = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (len == LB_ERR)
        return {};
    std::vector<wchar_t> buffer(static_cast<size_t>(len) + 1);
    LRESULT n = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    return n == LB_ERR ? WideString()
                       : WideString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(n));
}

// The letter and colon an item starts with ("E:"), or empty.
AnsiString ItemDrive(const WideString& item)
{
    if (item.size() < 2 || item[0] < u'A' || item[0] > u'Z' || item[1] != u':')
        return {};
    return AnsiString{static_cast<char>(item[0]), ':'};
}

void RefreshDrives(HWND dlg)
{
    HWND combo = GetDlgItem(dlg, IDC_DRIVE_COMBO);
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (char drive = FirstDriveLetter; drive <= LastDriveLetter; ++drive) {
        // A mapping is listed even when its folder is gone and the system reports no root, and
        // with its folder's name as it is, whether or not the code page holds it.
        WideString folder = SubstQueryWide(drive);
        if (!folder.empty()) {
            WideString item = AnsiToWide(DriveItemText(AnsiString(1, drive) + ":", "")) + folder;
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
        } else if (IsDriveFree(drive)) {
            char text[3] = {drive, ':', '\0'};
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
    }
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) > 0)
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

void InitMainDialog(HWND dlg)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    SendMessageA(dlg, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconA(Instance, MAKEINTRESOURCEA(IDI_KAVELI))));
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
    if (height > 0)
        SendMessageA(list, LB_SETITEMHEIGHT, 0, static_cast<LPARAM>(height * 6 / 5));
    RefreshDrives(dlg);
    const std::vector<WideString> args = Arguments();
    if (!args.empty())
        SetDlgItemTextW(dlg, IDC_PATH_EDIT, W(args[0]));
    if (IsRestoreAtLogon())
        CheckDlgButton(dlg, IDC_RESTORE_CHECK, BST_CHECKED);
}

bool HasDataFiles(const AnsiString& folder)
{
    WIN32_FIND_DATAW data;
    const WideString pattern = LongPathForm(AnsiToWide(IncludeBackslash(folder) + "*.qnt"));
    HANDLE find = FindFirstFileW(W(pattern), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do
        found = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (!found && FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

INT_PTR CALLBACK NoticeDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

void CreateDrive(HWND dlg)
{
    HWND combo = GetDlgItem(dlg, IDC_DRIVE_COMBO);
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) <= 0) {
        ShowMsg(dlg, LoadStr(IDS_NO_FREE_LETTER));
        return;
    }
    // A relative folder would mean whatever the current folder is; map what the user sees.
    const WideString typed = GetItemText(dlg, IDC_PATH_EDIT);
    const WideString full = ExpandPath(typed, Platform::GetCurrentDir());
    if (full.empty()) {
        ShowMsg(dlg, LoadStr(IDS_PATH_NOT_FOUND));
        return;
    }
    // The system and the settings file take the name in the code page: exactly, or the mapping
    // would reach another folder whose name is the look-alike.
    const std::optional<AnsiString> exact = WideToAnsiExact(full);
    if (!exact) {
        ShowMsg(dlg, LoadStr(IDS_PATH_NOT_EXACT));
        return;
    }
    const AnsiString& path = *exact;
    // Longer than the settings file keeps and the logon start maps: said so, not "not found".
    if (path.size() > MaxFolderLength) {
        ShowMsg(dlg, LoadStr(IDS_PATH_TOO_LONG));
        return;
    }
    if (!DirectoryExists(path)) {
        ShowMsg(dlg, LoadStr(IDS_PATH_NOT_FOUND));
        return;
    }
    if (full != typed)
        SetDlgItemTextW(dlg, IDC_PATH_EDIT, W(full));

    char letter[4] = {};
    GetWindowTextA(combo, letter, sizeof letter);
    // The list may be stale: a disk plugged in meanwhile must not vanish behind the mapping.
    if (letter[0] == '\0' || !IsDriveFree(letter[0]) || !SubstCreate(letter[0], path)) {
        ShowMsg(dlg, LoadStr(IDS_CANNOT_CREATE));
        return;
    }
    AnsiString item = DriveItemText(letter, path);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (sel != CB_ERR)
        SendMessageA(combo, CB_DELETESTRING, static_cast<WPARAM>(sel), 0);
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) <= 0)
        InvalidateRect(combo, nullptr, TRUE);
    else
        SendMessageA(combo, CB_SETCURSEL, 0, 0);

    if (ReadShowNotice() && HasDataFiles(path))
        DialogBoxParamA(Instance, MAKEINTRESOURCEA(NoticeDialogId), dlg, NoticeDlgProc, 0);
}

void DeleteDrive(HWND dlg)
{
    HWND combo = GetDlgItem(dlg, IDC_DRIVE_COMBO);
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR)
        return;
    AnsiString driveColon = ItemDrive(ListItem(list, sel));
    if (driveColon.empty() || !SubstDelete(driveColon[0])) {
        ShowMsg(dlg, LoadStr(IDS_CANNOT_DELETE));
        return;
    }
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(driveColon.c_str()));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
    if (SendMessageA(list, LB_GETCOUNT, 0, 0) > 0)
        SendMessageA(list, LB_SETCURSEL, 0, 0);
}

void ExploreDrive(HWND dlg)
{
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR)
        return;
    AnsiString driveColon = ItemDrive(ListItem(list, sel));
    if (driveColon.empty())
        return;
    AnsiString root = driveColon + "\\";
    ShellExecuteA(dlg, "explore", root.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The listed mappings: those the settings file can hold, and the items of those it can't.
struct TListedDrives {
    std::vector<TRestoreItem> Savable;
    std::vector<WideString> LeftOut;
};

TListedDrives ListedDrives(HWND dlg)
{
    TListedDrives drives;
    HWND list = GetDlgItem(dlg, IDC_DRIVE_LIST);
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // A folder whose name the code page (and so the settings file) can't hold exactly is not
        // saved: the logon start would map its look-alike.
        const WideString item = ListItem(list, i);
        char drive = 0;
        WideString folder;
        if (!ParseDriveItem(item, drive, folder))
            continue;
        if (std::optional<AnsiString> savable = SavableFolder(folder))
            drives.Savable.push_back({drive, *savable});
        else
            drives.LeftOut.push_back(item);
    }
    return drives;
}

// Closing with restore at logon on: the mappings that can't be saved are named, once, before the
// dialog goes.
void ReportLeftOut(HWND dlg)
{
    if (IsDlgButtonChecked(dlg, IDC_RESTORE_CHECK) != BST_CHECKED)
        return;
    const std::vector<WideString> leftOut = ListedDrives(dlg).LeftOut;
    if (leftOut.empty())
        return;
    WideString text = LoadStrW(IDS_NOT_SAVED) + u"\n";
    for (const WideString& item : leftOut)
        text += u"\n" + item;
    ShowMsg(dlg, text);
}

void CloseMainDialog(HWND dlg, INT_PTR result)
{
    ReportLeftOut(dlg);
    EndDialog(dlg, result);
}

void BrowseForFolder(HWND dlg)
{
    // Wide, so the field shows the folder picked as it is named; mapping decides whether the
    // code page holds the name.
    BROWSEINFOW info = {};
    info.hwndOwner = dlg;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&info);
    if (!pidl)
        return;
    wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(pidl, path))
        SetDlgItemTextW(dlg, IDC_PATH_EDIT, path);
    CoTaskMemFree(pidl);
}

void SaveOnClose(HWND dlg)
{
    // The old list is erased and the new one written in one go: a write that fails half-way
    // must not cost the saved mappings.
    const bool restore = IsDlgButtonChecked(dlg, IDC_RESTORE_CHECK) == BST_CHECKED;
    ReplaceDriveList(restore ? ListedDrives(dlg).Savable : std::vector<TRestoreItem>());
    SetRestoreAtLogon(restore);
    DeleteIniIfEmpty();
}

INT_PTR CALLBACK AboutDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == IDB_OK) {
        EndDialog(dlg, 1);
        return TRUE;
    }
    if (msg == WM_CLOSE) {
        EndDialog(dlg, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK NoticeDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == IDB_DONT_SHOW) {
        try {
            WriteShowNotice(false);
        } catch (const EIniFileException& e) {
            ShowError(dlg, e);
        } catch (const std::exception& e) {
            ShowError(dlg, e.what());
        }
        EndDialog(dlg, 1);
        return TRUE;
    }
    return AboutDlgProc(dlg, msg, wParam, lParam);
}

INT_PTR MainDialogMessage(HWND dlg, UINT msg, WPARAM wParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        InitMainDialog(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDB_BROWSE: BrowseForFolder(dlg); return TRUE;
        case IDC_DRIVE_LIST:
            if (HIWORD(wParam) != LBN_DBLCLK)
                return FALSE;
            ExploreDrive(dlg);
            return TRUE;
        case IDB_CREATE: CreateDrive(dlg); return TRUE;
        case IDB_REMOVE: DeleteDrive(dlg); return TRUE;
        case IDB_REFRESH: RefreshDrives(dlg); return TRUE;
        case IDB_ABOUT: DialogBoxParamA(Instance, MAKEINTRESOURCEA(AboutDialogId), dlg, AboutDlgProc, 0); return TRUE;
        case IDB_CLOSE: CloseMainDialog(dlg, 1); return TRUE;
        default: return FALSE;
        }
    case WM_CLOSE:
        CloseMainDialog(dlg, 0);
        return TRUE;
    case WM_DESTROY:
        SaveOnClose(dlg);
        return TRUE;
    default:
        if (msg != 0 && msg == FindInstanceMsg) {
            if (IsIconic(dlg))
                ShowWindow(dlg, SW_RESTORE);
            else
                BringWindowToTop(dlg);
            SetForegroundWindow(dlg);
            return TRUE;
        }
        return FALSE;
    }
}

INT_PTR CALLBACK MainDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM)
{
    try {
        return MainDialogMessage(dlg, msg, wParam);
    } catch (const EIniFileException& e) {
        ShowError(msg == WM_DESTROY ? nullptr : dlg, e);
        return TRUE;
    } catch (const std::exception& e) {
        ShowError(msg == WM_DESTROY ? nullptr : dlg, e.what());
        return TRUE;
    } catch (...) {
        return TRUE;
    }
}

int CALLBACK FontFamilyEnumProc(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM param)
{
    auto& names = *reinterpret_cast<std::vector<AnsiString>*>(param);
    AnsiString name(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE));
    if (names.empty() || !SameText(names.back(), name))
        names.push_back(name);
    return 1;
}

std::vector<AnsiString> ListFontFamilies()
{
    std::vector<AnsiString> names;
    HDC dc = GetDC(nullptr);
    LOGFONTA font = {};
    font.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExA(dc, &font, reinterpret_cast<FONTENUMPROCA>(FontFamilyEnumProc), reinterpret_cast<LPARAM>(&names), 0);
    ReleaseDC(nullptr, dc);
    std::sort(names.begin(), names.end(), [](const AnsiString& a, const AnsiString& b) {
        return LowerCase(a) < LowerCase(b);
    });
    return names;
}

void SelectDialogSet()
{
    std::vector<AnsiString> fonts = ListFontFamilies();
    auto has = [&](const char* face) {
        return std::any_of(fonts.begin(), fonts.end(), [&](const AnsiString& f) { return SameText(f, face); });
    };
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&version);
#pragma GCC diagnostic pop
    if (version.dwMajorVersion >= 6 && has("Segoe UI")) {
        MainDialogId = IDD_MAIN_SEGOE, AboutDialogId = IDD_ABOUT_SEGOE, NoticeDialogId = IDD_NOTICE_SEGOE;
    } else if (has("Tahoma")) {
        MainDialogId = IDD_MAIN_TAHOMA, AboutDialogId = IDD_ABOUT_TAHOMA, NoticeDialogId = IDD_NOTICE_TAHOMA;
    } else {
        MainDialogId = IDD_MAIN_ARIAL, AboutDialogId = IDD_ABOUT_ARIAL, NoticeDialogId = IDD_NOTICE_ARIAL;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    Instance = instance;
    FindInstanceMsg = RegisterWindowMessageA("Check For Previous Inst Of Kaveli");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Kaveli_Check_Mutex");
    if (mutex && LOWORD(WaitForSingleObject(mutex, 10)) == WAIT_TIMEOUT) {
        DWORD recipients = BSM_APPLICATIONS;
        BroadcastSystemMessageA(BSF_POSTMESSAGE, &recipients, FindInstanceMsg, 0, 0);
        CloseHandle(mutex);
        return 0;
    }
    try {
        const std::vector<WideString> args = Arguments();
        if (!args.empty() && IsRestoreSwitch(WideToUtf8(args[0]))) {
            RestoreDrives();
        } else {
            // The shell's folder browser wants COM in this thread.
            HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            SelectDialogSet();
            DialogBoxParamA(instance, MAKEINTRESOURCEA(MainDialogId), nullptr, MainDlgProc, 0);
            if (SUCCEEDED(com))
                CoUninitialize();
        }
    } catch (...) {
        // The logon start reports nothing; the dialog has told the user already.
    }
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return 0;
}
