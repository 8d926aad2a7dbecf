// The input query, the open and save dialog components with their runner, and the folder picker.
#pragma once

#include "controls/xDialogsCore.h"
#include "ui/Forms.h"

#include <shlobj.h>

#include <vector>

// Asks for one line of text. True on OK (Value then holds the text, maybe empty); false on
// Cancel, Escape or the close box (Value unchanged). A nil owner gives the application.
bool WideInputQuery(TComponent* owner, const WideString& caption, const WideString& prompt, bool password,
                    WideString& value);

// The open dialog component: what the programs set before and read after a run.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    WideString FileName;
    std::vector<WideString> Files;
    WideString Filter;
    int FilterIndex = 1;
    WideString InitialDir;
    WideString Title;
    WideString DefaultExt;
    TOpenOptions Options = OpenOption(ofHideReadOnly) | OpenOption(ofEnableSizing);
    // The component's own run (the road before Vista); true when a file was confirmed.
    virtual bool Execute();
    virtual bool IsSaveDialog() const { return false; }
    // The window that owns the dialog: the owner's when it is a windowed control, else the application's.
    HWND OwnerWindow();
    // Takes the names from a returned buffer as the component's own run does.
    void TakeNames(const std::vector<char16_t>& buffer);
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool IsSaveDialog() const override { return true; }
};

// Runs the dialog; from Vista on through the system's wide dialog filled from the component, the
// outcome written back. Name and DefaultDir feed the folder memory (dormant without AppRegistryKey).
bool ExecuteFileDialog(TOpenDialog* dialog, const WideString& name = {}, const WideString& defaultDir = {});

class TxBrowseFolderDialog;
using TBrowserInitializedEvent = std::function<void(TxBrowseFolderDialog* Sender, HWND DialogHandle)>;
using TSelectionChangedEvent = std::function<void(TxBrowseFolderDialog* Sender, HWND DialogHandle,
                                                  LPCITEMIDLIST ItemIDList, const WideString& Folder, DWORD Attr)>;
using TValidateFailedEvent = std::function<void(TxBrowseFolderDialog* Sender, HWND DialogHandle)>;

class TxBrowseFolderDialog : public TComponent {
public:
    explicit TxBrowseFolderDialog(TComponent* AOwner);
    ~TxBrowseFolderDialog() override;

    bool ReturnSpecialFolder = false;
    int SpecialFolder = -1;
    WideString Folder;
    TBrowserInfoFlags Flags = BrowseFlag(ShowPath) | BrowseFlag(NewDialogStyle) | BrowseFlag(ShowShared);
    TSHFolders RootFolder = foDesktopExpanded;
    TBrowserInitializedEvent OnInitialized;
    TSelectionChangedEvent OnSelectionChanged;
    TValidateFailedEvent OnValidateFailed;
    WideString LabelCaption = u"Current Folder:";
    WideString NewFolderCaption = u"New Folder";
    WideString NewFolderPrompt;
    WideString Title;

    // True when a folder was confirmed; Folder then holds it.
    bool Execute();

private:
    bool ExecuteShellPicker();
    LPITEMIDLIST ExecuteBrowse();
    HWND OwnerWindow(bool preferMainForm);
    void ItemInfo(LPCITEMIDLIST list, WideString& path, WideString& display, DWORD& attr);
    void ShowDisplayPath();
    void CreateNewFolderButton();
    void NewFolderClicked();
    static int CALLBACK BrowseCallback(HWND wnd, UINT msg, LPARAM lParam, LPARAM data);
    static LRESULT CALLBACK DialogProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HRESULT FComResult;
    HWND FDialogWindow = nullptr;
    HWND FNewFolderButton = nullptr;
    WideString FSelectedPath;
    WideString FNewFolderPath;
    WideString FDisplayPath;
    bool FReopen = false;
    bool FOKEnabled = true;
    IShellFolder* FDesktop = nullptr;
    bool FUseNewStyle = false;
    WNDPROC FPrevDialogProc = nullptr;
};

// The path a control would show for a path, shortened to the control's width with its font.
WideString FitPathToControl(HWND control, const WideString& path);
