/*
 * Runs the library's modal prompts: a text query built from controls, the system's file dialogs
 * and a folder picker. File dialogs pass through RunSystemDialog, which fills the system's
 * structure from a component and takes the results back on success; ExecuteFileDialog adds a
 * folder remembered in the registry. The picker uses the shell's file dialog from Windows version
 * 6 on and SHBrowseForFolder before that. There, BrowseCallback and DialogProc share state through
 * the object, and FReopen makes ExecuteBrowse show the dialog again after a new folder was asked
 * for.
 */
#include "controls/xDialogs.h"

#include "controls/xForms.h"
#include "controls/xGraphics.h"
#include "controls/xSysUtils.h"
#include "controls/xWindows.h"
#include "ui/StdCtrls.h"
#include "rtl/Platform.h"
#include "ui/SysLibs.h"

#include <commdlg.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <memory>

// ---- input query

bool WideInputQuery(TComponent* owner, const WideString& caption, const WideString& prompt, bool password,
                    WideString& value)
{
    std::unique_ptr<TxDialog> dialog(new TxDialog(owner)); // freed also when an exception passes
    dialog->BorderStyle = bsDialog;
    // The fixed positions below are symmetrical in these 300 pixels: the edit spans 12 to 288, and
    // the buttons span 55 to 130 and 170 to 245, leaving 55 at either side.
    dialog->SetClientSize(300, 102);
    dialog->SetColor(clBtnFace);
    dialog->Font().SetColor(clWindowText);
    dialog->Font().SetHeight(-11);
    dialog->Font().SetName(u"Tahoma");
    dialog->Font().SetStyle(0);
    dialog->Position = poScreenCenter;
    dialog->SetCaption(caption);
    FixFormFont(dialog.get());

    auto* edit = new TEdit(dialog.get());
    edit->SetBounds(12, 28, 276, 21);
    edit->SetText(value);
    edit->TabStop = true;
    edit->SetParent(dialog.get());
    // Sent after SetParent, since the message needs an existing window and a child window needs
    // its parent.
    if (password)
        SendMessageW(edit->Handle(), EM_SETPASSWORDCHAR, u'*', 0);

    auto* label = new TLabel(dialog.get());
    label->SetBounds(12, 8, 276, 20);
    label->SetAutoSize(false);
    label->SetCaption(prompt);
    label->FocusControl = edit;
    label->SetParent(dialog.get());

    auto* ok = new TButton(dialog.get());
    ok->SetBounds(55, 64, 75, 25);
    ok->SetCaption(u"OK");
    ok->SetDefault(true);
    ok->ModalResult = mrOk;
    ok->TabStop = true;
    ok->SetParent(dialog.get());

    auto* cancel = new TButton(dialog.get());
    cancel->SetBounds(170, 64, 75, 25);
    cancel->SetCaption(u"Cancel");
    cancel->SetCancel(true);
    cancel->ModalResult = mrCancel;
    cancel->TabStop = true;
    cancel->SetParent(dialog.get());

    dialog->SetActiveControl(edit);
    // value is written only after OK; on a cancel the caller's text stays as it was.
    if (dialog->ShowModal() != mrOk)
        return false;
    value = edit->Text();
    return true;
}

// ---- file dialogs

HWND TOpenDialog::OwnerWindow()
{
    // A windowed owner becomes the dialog's owner window and is the one blocked while it is open.
    // Otherwise the application's window serves, or none at all.
    if (auto* control = dynamic_cast<TWinControl*>(Owner()))
        return control->Handle();
    return Application ? Application->Handle() : nullptr;
}

void TOpenDialog::TakeNames(const std::vector<char16_t>& buffer)
{
    bool multi = Options & OpenOption(ofAllowMultiSelect);
    // Several names are expected only with multi-select. FileName is then the first of them, or
    // empty if there is none.
    Files = SplitDialogNames(buffer.data(), buffer.size(), multi);
    FileName = Files.empty() ? WideString() : Files.front();
}

namespace {

// The system's dialog run on a structure filled from the component; true when confirmed.
bool RunSystemDialog(TOpenDialog* d, int filterIndex, bool explorerAlways)
{
    bool multi = d->Options & OpenOption(ofAllowMultiSelect);
    // The buffer works both ways: it goes in with FileName and comes back with the choice. Like
    // filter and defExt it is a local, because ofn only points at it and it must outlive the call.
    std::vector<char16_t> buffer = MakeFileBuffer(d->FileName, multi);
    WideString filter = FilterToDialogString(d->Filter);
    WideString defExt = DialogDefaultExt(d->DefaultExt, d->FileName);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = d->OwnerWindow();
    ofn.lpstrFilter = W(filter);
    ofn.nFilterIndex = DWORD(filterIndex);
    ofn.lpstrFile = reinterpret_cast<LPWSTR>(buffer.data());
    ofn.nMaxFile = DWORD(FileBufferChars(multi));
    ofn.lpstrInitialDir = d->InitialDir.empty() ? nullptr : W(d->InitialDir);
    ofn.lpstrTitle = d->Title.empty() ? nullptr : W(d->Title);
    ofn.lpstrDefExt = defExt.empty() ? nullptr : W(defExt);
    uint32_t flags = OpenOptionsToFlags(d->Options);
    // The old-style look can be had only when explorerAlways is false, as it is from Execute.
    if (!explorerAlways && (d->Options & OpenOption(ofOldStyleDialog)))
        flags &= ~kOfnExplorer;
    ofn.Flags = flags;
    BOOL ok = d->IsSaveDialog() ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // A cancel and a failure look the same here, and neither changes the component's names,
    // options or filter index.
    if (!ok)
        return false;
    d->TakeNames(buffer);
    d->Options = OptionsFromReturnedFlags(d->Options, ofn.Flags);
    d->FilterIndex = int(ofn.nFilterIndex);
    return true;
}

WideString RegistryFolderKey() { return AnsiToWide(AppRegistryKey) + u"\\File Dialog"; }

} // namespace

bool TOpenDialog::Execute()
{
    // Cleared first, so a cancel leaves no names from an earlier run.
    Files.clear();
    return RunSystemDialog(this, FilterIndex, false);
}

bool ExecuteFileDialog(TOpenDialog* dialog, const WideString& name, const WideString& defaultDir)
{
    // Both an application key and a name are needed to find the stored folder; without either one
    // it is neither read nor written.
    bool memory = !AppRegistryKey.empty() && !name.empty();
    if (memory) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, W(RegistryFolderKey()), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // The key is closed by a destructor because a value of the wrong type throws out of
            // this block.
            struct Close {
                HKEY k;
                ~Close() { RegCloseKey(k); }
            } close{key};
            DWORD type = 0, size = 0;
            WideString folder;
            LONG r = RegQueryValueExW(key, W(name), nullptr, &type, nullptr, &size);
            if (r == ERROR_SUCCESS) {
                if (type != REG_SZ && type != REG_EXPAND_SZ)
                    throw Exception("Invalid data type for '" + WideToAnsi(name) + "'");
                // size counts bytes, so 10 bytes give room for 6 characters. The extra zero ends
                // the string even if the stored value has no terminator.
                std::vector<char16_t> data(size / 2 + 1, u'\0');
                RegQueryValueExW(key, W(name), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
                folder = data.data();
            }
            // Once the key exists, this replaces the caller's InitialDir, with an empty string if
            // the name has no value yet; defaultDir then fills the gap.
            dialog->InitialDir = folder;
        }
    }
    if (dialog->InitialDir.empty() && !defaultDir.empty())
        dialog->InitialDir = defaultDir;

    bool result;
    if (Win32MajorVersion() < 6) {
        result = dialog->Execute();
    } else {
        // RunSystemDialog leaves Files alone on a cancel, so they are cleared here as in Execute.
        dialog->Files.clear();
        result = RunSystemDialog(dialog, 0, true);
    }
    if (result && memory) {
        HKEY key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, W(RegistryFolderKey()), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            WideString folder = FolderPartOf(dialog->FileName);
            // The byte count includes the terminator: a folder of 7 characters is stored as 16
            // bytes.
            RegSetValueExW(key, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           DWORD((folder.size() + 1) * 2));
            RegCloseKey(key);
        }
    }
    return result;
}

// ---- path shortening on a canvas or a control

void FitFileNameToWidth(const WideString& fileName, TCanvas& canvas, int maxWidth, WideString& result)
{
    // The shortening itself is done by the overload that takes a measuring function; this one
    // supplies pixel widths in the canvas's current font.
    FitFileNameToWidth(
        fileName,
        [&canvas](const WideString& s) {
            SIZE size{};
            GetTextExtentPoint32W(canvas.Handle(), W(s), int(s.size()), &size);
            return int(size.cx);
        },
        maxWidth, result);
}

WideString FitPathToControl(HWND control, const WideString& path)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    // Without a font from the control there is nothing to measure with, so the path comes back
    // unshortened.
    if (!font)
        return path;
    HDC dc = GetDC(control);
    WideString result;
    {
        // The inner block ends the canvas before ReleaseDC takes away the context it was made
        // from. The old font is selected back first, as the control's font is only borrowed.
        TxCompatibleCanvas canvas(dc);
        HGDIOBJ old = SelectObject(canvas.Handle(), font);
        RECT r;
        GetWindowRect(control, &r);
        FitFileNameToWidth(path, canvas, r.right - r.left, result);
        SelectObject(canvas.Handle(), old);
    }
    ReleaseDC(control, dc);
    return result;
}

// ---- folder picker

TxBrowseFolderDialog::TxBrowseFolderDialog(TComponent* AOwner) : TComponent(AOwner)
{
    // The result is kept for the destructor: S_FALSE, meaning COM was already initialised on this
    // thread, also counts as success and needs its CoUninitialize, while a failure must not be
    // balanced.
    FComResult = CoInitialize(nullptr);
}

TxBrowseFolderDialog::~TxBrowseFolderDialog()
{
    // Only a start-up that took place is balanced.
    if (SUCCEEDED(FComResult))
        CoUninitialize();
}

HWND TxBrowseFolderDialog::OwnerWindow(bool preferMainForm)
{
    if (auto* control = dynamic_cast<TWinControl*>(Owner()))
        return control->Handle();
    // Only the older browse dialog asks for the main form; the shell picker goes straight to the
    // application's window.
    if (preferMainForm && Application && Application->MainForm())
        return Application->MainForm()->Handle();
    return Application ? Application->Handle() : nullptr;
}

bool TxBrowseFolderDialog::Execute()
{
    if (Win32MajorVersion() >= 6)
        return ExecuteShellPicker();
    LPITEMIDLIST list = ExecuteBrowse();
    if (!list)
        return false;
    // ExecuteBrowse has already stored the result in Folder, so the list only signals success and
    // is freed here.
    CoTaskMemFree(list);
    return true;
}

// Of the component's settings, this path reads only Folder and Title; the flags and events belong
// to the browse dialog.
bool TxBrowseFolderDialog::ExecuteShellPicker()
{
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
        return false;
    // Releases the interface on each way out, early returns included.
    struct Release {
        IUnknown* p;
        ~Release()
        {
            if (p)
                p->Release();
        }
    } releaseDialog{dialog};
    // The shell function is reached through a pointer that may be null. Without it, or when the
    // path can't be parsed, the dialog picks its own starting place.
    if (!Folder.empty() && SHCreateItemFromParsingNameProc) {
        IShellItem* start = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingNameProc(W(Folder), nullptr, IID_IShellItem,
                                                      reinterpret_cast<void**>(&start)))) {
            dialog->SetFolder(start);
            start->Release();
        }
    }
    if (!Title.empty())
        dialog->SetTitle(W(Title));
    // File-system folders only: the result must have a path.
    dialog->SetOptions(FOS_PICKFOLDERS | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM);
    // A cancel also arrives as a failure code, so Folder keeps its old value.
    if (FAILED(dialog->Show(OwnerWindow(false))))
        return false;
    IShellItem* item = nullptr;
    if (FAILED(dialog->GetResult(&item)))
        return false;
    Release releaseItem{item};
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return false;
    Folder = FromW(path);
    CoTaskMemFree(path);
    return true;
}

void TxBrowseFolderDialog::ItemInfo(LPCITEMIDLIST list, WideString& path, WideString& display, DWORD& attr)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    path = SHGetPathFromIDListW(list, buffer) ? FromW(buffer) : WideString();
    display = path;
    attr = 0;
    IShellFolder* parent = nullptr;
    LPCITEMIDLIST last = list;
    if (SHBindToParentProc)
        SHBindToParentProc(list, IID_IShellFolder, reinterpret_cast<void**>(&parent), &last);
    // The extra reference makes the Release at the end right for both sources of parent. last
    // points into list either way and is not freed on its own.
    if (!parent && FDesktop) {
        parent = FDesktop;
        parent->AddRef();
        last = list;
    }
    if (!parent || !last)
        return;
    // Items without a file-system path, such as virtual folders, get the shell's name for them
    // instead.
    if (display.empty()) {
        STRRET name{};
        if (SUCCEEDED(parent->GetDisplayNameOf(last, SHGDN_FORADDRESSBAR, &name))) {
            wchar_t* text = nullptr;
            if (SUCCEEDED(StrRetToStrW(&name, last, &text)) && text) {
                display = FromW(text);
                CoTaskMemFree(text);
            }
        }
    }
    // The mask goes in as the attributes asked for and comes back with those the item has, so all
    // bits are set first.
    attr = 0xFFFFFFFF;
    if (FAILED(parent->GetAttributesOf(1, &last, &attr)))
        attr = 0;
    parent->Release();
}

void TxBrowseFolderDialog::ShowDisplayPath()
{
    HWND label = FindWindowExW(FDialogWindow, nullptr, L"STATIC", nullptr);
    if (!label)
        return;
    WideString text = FitPathToControl(label, FDisplayPath);
    // The new-style dialog has no status text, so the path shares the label with LabelCaption; the
    // older style takes it through a message.
    if (FUseNewStyle)
        SetWindowTextW(label, W(text + u"\r\n\r\n" + LabelCaption));
    else
        SendMessageW(FDialogWindow, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(W(text)));
}

void TxBrowseFolderDialog::CreateNewFolderButton()
{
    // The first button found serves as the model for the row, height and font of the new one, and
    // the tree gives the left edge.
    HWND reference = FindWindowExW(FDialogWindow, nullptr, L"BUTTON", nullptr);
    HWND tree = FindWindowExW(FDialogWindow, nullptr, L"SysTreeView32", nullptr);
    if (!reference || !tree)
        return;
    RECT rb, rt;
    GetWindowRect(reference, &rb);
    GetWindowRect(tree, &rt);
    // Two points make up a RECT, so one call turns both corners from screen into dialog
    // coordinates.
    MapWindowPoints(nullptr, FDialogWindow, reinterpret_cast<POINT*>(&rb), 2);
    MapWindowPoints(nullptr, FDialogWindow, reinterpret_cast<POINT*>(&rt), 2);
    // The width is 7/5 of the model button, so 75 pixels become 105. DialogProc recognises the
    // button by the id 255.
    FNewFolderButton = CreateWindowExW(0, L"BUTTON", W(NewFolderCaption), 0x54010000, rt.left, rb.top,
                                       (rb.right - rb.left) * 7 / 5, rb.bottom - rb.top, FDialogWindow,
                                       reinterpret_cast<HMENU>(255), GetModuleHandleW(nullptr), nullptr);
    if (FNewFolderButton) {
        PostMessageW(FNewFolderButton, WM_SETFONT, SendMessageW(reference, WM_GETFONT, 0, 0), TRUE);
        EnableWindow(FNewFolderButton, TRUE);
    }
}

int CALLBACK TxBrowseFolderDialog::BrowseCallback(HWND wnd, UINT msg, LPARAM lParam, LPARAM data)
{
    auto* self = reinterpret_cast<TxBrowseFolderDialog*>(data);
    // An exception must not pass into the system code that made the call, so it is reported here,
    // as in DialogProc.
    try {
        switch (msg) {
        case BFFM_INITIALIZED: {
            self->FDialogWindow = wnd;
            RECT r;
            GetWindowRect(wnd, &r);
            SetWindowPos(wnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
                         (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (!self->Title.empty())
                SetWindowTextW(wnd, W(self->Title));
            // Each reopening brings a new dialog window, so the button handle of the previous
            // round no longer counts.
            self->FNewFolderButton = nullptr;
            if (!self->FUseNewStyle && !(self->Flags & BrowseFlag(HideNewFolderButton)))
                self->CreateNewFolderButton();
            if (self->FNewFolderButton) {
                EnableWindow(self->FNewFolderButton, self->FOKEnabled);
                ShowWindow(self->FNewFolderButton, SW_SHOW);
            }
            // The object pointer is stored before the procedure is replaced, because DialogProc
            // needs it to find the previous procedure.
            SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->FPrevDialogProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TxBrowseFolderDialog::DialogProc)));
            LPITEMIDLIST special = nullptr;
            if (self->SpecialFolder != -1 &&
                SUCCEEDED(SHGetSpecialFolderLocation(nullptr, self->SpecialFolder, &special)) && special) {
                // The second argument tells the form of the selection: FALSE for an item list,
                // TRUE for a path.
                SendMessageW(wnd, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(special));
                CoTaskMemFree(special);
            } else if (!self->FNewFolderPath.empty()) {
                SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(W(self->FNewFolderPath)));
                self->FNewFolderPath.clear();
            } else {
                SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(W(self->Folder)));
            }
            if (self->OnInitialized)
                self->OnInitialized(self, wnd);
            break;
        }
        case BFFM_SELCHANGED: {
            auto list = reinterpret_cast<LPCITEMIDLIST>(lParam);
            if (!list)
                break;
            DWORD attr = 0;
            self->ItemInfo(list, self->FSelectedPath, self->FDisplayPath, attr);
            if (self->Flags & BrowseFlag(ShowPath))
                self->ShowDisplayPath();
            self->FOKEnabled = !self->FSelectedPath.empty();
            // With OnlyFileSystem, OK is available only for an item with a path. The ancestor test
            // comes afterwards, so it can take OK away but not grant it.
            SendMessageW(wnd, BFFM_ENABLEOK, 0, (self->Flags & BrowseFlag(OnlyFileSystem)) ? self->FOKEnabled : 1);
            if ((self->Flags & BrowseFlag(OnlyAncestors)) && !(attr & SFGAO_FILESYSANCESTOR))
                SendMessageW(wnd, BFFM_ENABLEOK, 0, 0);
            // A new folder is made below the selected path, so the button needs one too.
            if (!self->FUseNewStyle && self->FNewFolderButton)
                EnableWindow(self->FNewFolderButton, self->FOKEnabled);
            if (self->OnSelectionChanged)
                self->OnSelectionChanged(self, wnd, list, self->FSelectedPath, attr);
            break;
        }
        case BFFM_VALIDATEFAILEDW:
            if (self->OnValidateFailed)
                self->OnValidateFailed(self, wnd);
            else
                MessageBeep(0);
            break;
        }
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(nullptr, &e);
    }
    return 0;
}

void TxBrowseFolderDialog::NewFolderClicked()
{
    WideString name;
    if (!WideInputQuery(nullptr, NewFolderCaption, NewFolderPrompt, false, name) || name.empty())
        return;
    // Set before the attempt, so the dialog is shown again whether or not the folder could be
    // made.
    FReopen = true;
    FNewFolderPath = NewFolderPathFor(FSelectedPath, name);
    int made = SHCreateDirectoryExW(nullptr, W(FNewFolderPath), nullptr);
    // A name that already exists is accepted only if it is a directory; the attributes tell it
    // from a file of the same name.
    DWORD attr = GetFileAttributesW(W(FNewFolderPath));
    if ((made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) || attr == INVALID_FILE_ATTRIBUTES ||
        !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
        FNewFolderPath.clear();
        MessageBoxW(FDialogWindow, W(AnsiToWide(Platform::SysErrorMessage(ERROR_CANNOT_MAKE))),
                    W(Application ? Application->Title() : WideString()), MB_ICONWARNING);
    }
    // Escape ends the current dialog, and FReopen makes the loop in ExecuteBrowse start another.
    // The keys are posted, so they are handled only after this method has returned.
    PostMessageW(FDialogWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(FDialogWindow, WM_KEYUP, VK_ESCAPE, 0);
}

LRESULT CALLBACK TxBrowseFolderDialog::DialogProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<TxBrowseFolderDialog*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    WNDPROC previous = self ? self->FPrevDialogProc : DefWindowProcW;
    try {
        if (self && !self->FUseNewStyle && msg == WM_COMMAND && LOWORD(wParam) == 255)
            self->NewFolderClicked();
        else if (self && self->FUseNewStyle && msg == WM_SIZE && wParam == SIZE_RESTORED &&
                 (self->Flags & BrowseFlag(ShowPath)) && IsWindowVisible(wnd))
            self->ShowDisplayPath();
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(nullptr, &e);
    }
    // The message goes on to the dialog's own procedure in each case, even after an exception
    // above.
    return CallWindowProcW(previous, wnd, msg, wParam, lParam);
}

LPITEMIDLIST TxBrowseFolderDialog::ExecuteBrowse()
{
    HRESULT hr = SHGetDesktopFolder(&FDesktop);
    if (FAILED(hr) || !FDesktop) {
        FDesktop = nullptr;
        if (Application)
            Application->MessageBox(AnsiToWide(Platform::SysErrorMessage(uint32_t(hr))), Application->Title(),
                                    MB_ICONWARNING);
        return nullptr;
    }
    FUseNewStyle = (Flags & BrowseFlag(NewDialogStyle)) && Win32MajorVersion() >= 5;
    LPITEMIDLIST root = nullptr;
    int csidl = RootFolderCSIDL(RootFolder);
    // With a negative id root stays null, and the tree then starts at the desktop.
    if (csidl >= 0)
        SHGetSpecialFolderLocation(Application ? Application->Handle() : nullptr, csidl, &root);
    std::vector<wchar_t> displayName(MAX_PATH + 1, L'\0');
    BROWSEINFOW info{};
    info.hwndOwner = OwnerWindow(true);
    info.pidlRoot = root;
    info.pszDisplayName = displayName.data();
    info.lpszTitle = W(LabelCaption);
    info.ulFlags = BrowseFlagsToBif(Flags);
    info.lpfn = &TxBrowseFolderDialog::BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(this);
    // The loop copies FSelectedPath into Folder on each round, so it must start out equal to
    // Folder. Later rounds open at the folder selected last.
    FSelectedPath = Folder;
    FNewFolderPath.clear();
    LPITEMIDLIST list = nullptr;
    do {
        FReopen = false;
        Folder = FSelectedPath;
        list = SHBrowseForFolderW(&info);
    } while (FReopen);
    if (list) {
        WideString display;
        DWORD attr = 0;
        ItemInfo(list, Folder, display, attr);
        SpecialFolder = -1;
        if (ReturnSpecialFolder) {
            // Tries the ids 0 to 255 and keeps the first whose item equals the choice;
            // SpecialFolder stays -1 if none does.
            for (int id = 0; id <= 255; ++id) {
                LPITEMIDLIST special = nullptr;
                if (FAILED(SHGetSpecialFolderLocation(nullptr, id, &special)) || !special)
                    continue;
                // CompareIDs returns its answer in the code part of the HRESULT, where 0 means
                // equal.
                bool same = HRESULT_CODE(FDesktop->CompareIDs(0, list, special)) == 0;
                CoTaskMemFree(special);
                if (same) {
                    SpecialFolder = id;
                    break;
                }
            }
        }
    }
    if (root)
        CoTaskMemFree(root);
    // Released only now, since ItemInfo and the comparison above both use it.
    FDesktop->Release();
    FDesktop = nullptr;
    return list;
}
