// Windows helpers: functions older systems lack (loaded by name), version and monitor-scale tests,
// the "Segoe UI" font switch, the keyboard-cue repaint fix and the taskbar-list interfaces.
#pragma once

#include "ui/Forms.h"

#include <shlobj.h>

#include <memory>
#include <vector>

// Optional entry points; empty where the system lacks them (the shell ones carry "Proc" so
// they do not clash with the system headers' declarations).
extern BOOL(WINAPI* VerifyVersionInfoAProc)(LPOSVERSIONINFOEXA, DWORD, DWORDLONG);
extern ULONGLONG(WINAPI* VerSetConditionMaskProc)(ULONGLONG, DWORD, BYTE);
extern HMONITOR(WINAPI* MonitorFromWindowProc)(HWND, DWORD);
extern HRESULT(WINAPI* GetScaleFactorForMonitorProc)(HMONITOR, int*);
extern HRESULT(WINAPI* SHBindToParentProc)(LPCITEMIDLIST, REFIID, void**, LPCITEMIDLIST*);
extern HRESULT(WINAPI* SHCreateItemFromParsingNameProc)(PCWSTR, IBindCtx*, REFIID, void**);
// True from Windows 10 build 18362 on when both monitor functions were found.
extern bool PerMonitorScaling;

// True when the running system (or the version a test set) is at least Major.Minor.Build.
bool CheckWindowsVersion(int major, int minor, int build);
int GetControlScaleFactor(TControl* control);
void FixFont(TFont& font);
void FixFormFont(TCustomForm* form);

void LoadApiFunctions();
void SetHandCursor();
// The start-up work of this unit: entry points, hand cursor, per-monitor flag.
void InitializeWindowsUnit();

// Repaints controls after the system toggles keyboard cues (Alt), which themed controls on
// Vista and later leave half-drawn.
class TxVistaAltFix : public TComponent {
public:
    explicit TxVistaAltFix(TComponent* AOwner);
    ~TxVistaAltFix() override;
    bool RepaintAll = true;
    bool Active() const { return FForms != nullptr; }
    int HookCount() const { return FForms ? static_cast<int>(FForms->size()) : 0; }

private:
    struct TFormObj {
        TCustomForm* Form;
        TWndMethod PrevWindowProc;
        bool Seen;
        bool RepaintPending;
        bool RepaintAllChoice;
        TWndMethod Hook;
    };
    void Idle(TObject* sender, bool& done);
    void Unhook(TFormObj& entry);
    std::unique_ptr<std::vector<std::unique_ptr<TFormObj>>> FForms;
    TApplicationEvents* FEvents = nullptr;
};

// Taskbar button progress: ITaskbarList, ITaskbarList2, ITaskbarList3 (SetProgressValue,
// SetProgressState with TBPF_NOPROGRESS/TBPF_INDETERMINATE) and CLSID_TaskbarList come from the
// system headers (shobjidl.h, through shlobj.h), in the SDK's method order.
