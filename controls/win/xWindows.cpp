/*
 * Binds system functions at run time, builds the version test and monitor scaling on them, adjusts
 * fonts, and repaints forms after their UI state changes. InitializeWindowsUnit has to bind the
 * functions first, because the version check and PerMonitorScaling depend on the pointers. The Alt
 * fix works in two halves: a hook on a form's WindowProc only marks the form, and the
 * application's idle event finds new forms, drops closed ones and does the repainting.
 */
#include "controls/xWindows.h"

#include "ui/StdCtrls.h"
#include "ui/SysLibs.h"
#include "ui/Environment.h"
#include "ui/Themes.h"

BOOL(WINAPI* VerifyVersionInfoAProc)(LPOSVERSIONINFOEXA, DWORD, DWORDLONG) = nullptr;
ULONGLONG(WINAPI* VerSetConditionMaskProc)(ULONGLONG, DWORD, BYTE) = nullptr;
HMONITOR(WINAPI* MonitorFromWindowProc)(HWND, DWORD) = nullptr;
HRESULT(WINAPI* GetScaleFactorForMonitorProc)(HMONITOR, int*) = nullptr;
HRESULT(WINAPI* SHBindToParentProc)(LPCITEMIDLIST, REFIID, void**, LPCITEMIDLIST*) = nullptr;
HRESULT(WINAPI* SHCreateItemFromParsingNameProc)(PCWSTR, IBindCtx*, REFIID, void**) = nullptr;
// Set at start-up, and only if both monitor functions were bound; GetControlScaleFactor tests this
// flag instead of the pointers.
bool PerMonitorScaling = false;

namespace {
// A missing module or export leaves a null pointer, so callers can test for the function before
// using it.
template <class F> void Bind(F& fn, HMODULE module, const char* name)
{
    fn = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}
} // namespace

void LoadApiFunctions()
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    Bind(VerifyVersionInfoAProc, kernel, "VerifyVersionInfoA");
    Bind(VerSetConditionMaskProc, kernel, "VerSetConditionMask");
    Bind(MonitorFromWindowProc, GetModuleHandleW(L"user32.dll"), "MonitorFromWindow");
    // Loaded from the system folder only, never freed.
    HMODULE shcore = LoadSystemLibrary(L"shcore.dll");
    Bind(GetScaleFactorForMonitorProc, shcore, "GetScaleFactorForMonitor");
    HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    Bind(SHBindToParentProc, shell, "SHBindToParent");
    Bind(SHCreateItemFromParsingNameProc, shell, "SHCreateItemFromParsingName");
}

bool CheckWindowsVersion(int major, int minor, int build)
{
    if (auto v = Environment::WindowsVersionOverride()) {
        // As the system compares: major and minor as one pair, the build by itself.
        bool pair = v->Major > major || (v->Major == major && v->Minor >= minor);
        // Version 10.0.17763 fails a request for 6.3.18000: the pair passes, but 17763 is below
        // 18000.
        return pair && v->Build >= build;
    }
    if (!VerifyVersionInfoAProc || !VerSetConditionMaskProc)
        return false;
    ULONGLONG mask = 0;
    mask = VerSetConditionMaskProc(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMaskProc(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMaskProc(mask, VER_BUILDNUMBER, VER_GREATER_EQUAL);
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = 148; // the plain OSVERSIONINFOA record
    info.dwMajorVersion = static_cast<DWORD>(major);
    info.dwMinorVersion = static_cast<DWORD>(minor);
    info.dwBuildNumber = static_cast<DWORD>(build);
    return VerifyVersionInfoAProc(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER, mask) != 0;
}

// Returns a percentage, with 100 for unscaled, for a failed query and for a reported zero. A
// control without a window of its own is measured by its parent's; with neither, the null window
// selects the primary monitor.
int GetControlScaleFactor(TControl* control)
{
    int result = 100;
    if (!PerMonitorScaling)
        return 100;
    HWND wnd = nullptr;
    if (auto* win = dynamic_cast<TWinControl*>(control))
        wnd = win->Handle();
    else if (control && control->Parent())
        wnd = control->Parent()->Handle();
    if (HMONITOR monitor = MonitorFromWindowProc(wnd, MONITOR_DEFAULTTOPRIMARY))
        if (FAILED(GetScaleFactorForMonitorProc(monitor, &result)))
            result = 100;
    return result == 0 ? 100 : result;
}

// Calling it twice changes the font once, because the name test stops the second call before the
// size grows again. Size 8 becomes Segoe UI at size 9; if that font is not installed, nothing
// changes.
void FixFont(TFont& font)
{
    if (Win32MajorVersion() < 6)
        return;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, W(font.Name()), -1, L"Segoe UI", -1) == CSTR_EQUAL)
        return;
    if (!Screen || !Screen->FontInstalled(u"Segoe UI"))
        return;
    font.SetSize(font.Size() + 1);
    font.SetName(u"Segoe UI");
}

void FixFormFont(TCustomForm* form)
{
    if (form)
        FixFont(form->Font());
}

void SetHandCursor()
{
    if (HCURSOR hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)))
        Screen->SetCursors(crHandPoint, hand);
}

void InitializeWindowsUnit()
{
    LoadApiFunctions();
    SetHandCursor();
    PerMonitorScaling = CheckWindowsVersion(10, 0, 18362) && MonitorFromWindowProc && GetScaleFactorForMonitorProc;
}

// ---- TxVistaAltFix

TxVistaAltFix::TxVistaAltFix(TComponent* AOwner) : TComponent(AOwner)
{
    if (Win32MajorVersion() >= 6 && ThemeServices()->ThemesEnabled() && !(ComponentState & csDesigning)) {
        FForms = std::make_unique<std::vector<std::unique_ptr<TFormObj>>>();
        FEvents = new TApplicationEvents(nullptr);
        FEvents->OnIdle = [this](TObject* sender, bool& done) { Idle(sender, done); };
    }
}

TxVistaAltFix::~TxVistaAltFix()
{
    // Idle must stop firing before the list it works on goes away.
    delete FEvents;
    FEvents = nullptr;
    if (FForms) {
        // Forms that outlive us get their own handlers back.
        for (auto& entry : *FForms)
            Unhook(*entry);
        FForms.reset();
    }
}

// A form may have been destroyed since the last idle pass, so its pointer is first compared with
// the screen's live forms and is dereferenced only on a match.
void TxVistaAltFix::Unhook(TFormObj& entry)
{
    if (!Screen)
        return;
    for (int i = 0; i < Screen->FormCount(); ++i)
        if (Screen->Forms(i) == entry.Form) {
            entry.Form->WindowProc = entry.PrevWindowProc;
            return;
        }
}

namespace {
void RepaintControl(TWinControl* control)
{
    if (control->HandleAllocated()) {
        InvalidateRect(control->Handle(), nullptr, TRUE);
        UpdateWindow(control->Handle());
    }
}

void RepaintWindowed(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (auto* win = dynamic_cast<TWinControl*>(parent->Controls(i))) {
            RepaintControl(win);
            RepaintWindowed(win);
        }
}

// Unlike RepaintWindowed, this leaves other controls unpainted and does not descend into a button
// once it is found.
void RepaintButtons(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (auto* win = dynamic_cast<TWinControl*>(parent->Controls(i))) {
            if (dynamic_cast<TButtonControl*>(win))
                RepaintControl(win);
            else
                RepaintButtons(win);
        }
}
} // namespace

void TxVistaAltFix::Idle(TObject*, bool&)
{
    if (!FForms)
        return;
    auto& list = *FForms;
    for (auto& entry : list)
        entry->Seen = false;
    for (int i = 0; i < Screen->FormCount(); ++i) {
        TCustomForm* form = Screen->Forms(i);
        auto it = std::find_if(list.begin(), list.end(), [form](auto& e) { return e->Form == form; });
        if (it != list.end()) {
            (*it)->Seen = true;
            continue;
        }
        auto entry = std::make_unique<TFormObj>();
        TFormObj* obj = entry.get();
        obj->Form = form;
        // The choice is fixed when the form is hooked; a later change of RepaintAll reaches only
        // forms hooked afterwards.
        obj->RepaintAllChoice = RepaintAll;
        obj->Seen = true;
        obj->RepaintPending = false;
        obj->PrevWindowProc = form->WindowProc;
        // The hook keeps a raw pointer to the entry. The list holds entries by unique_ptr, so its
        // growth moves the pointers and not the objects. The previous handler runs first, and
        // painting is left to the idle pass, so several messages cost one repaint.
        obj->Hook = [obj](TMessage& m) {
            obj->PrevWindowProc(m);
            if (m.Msg == WM_UPDATEUISTATE)
                obj->RepaintPending = true;
        };
        form->WindowProc = obj->Hook;
        list.push_back(std::move(entry));
    }
    // Going backwards keeps the indexes still to be visited valid when an entry is erased.
    for (size_t i = list.size(); i-- > 0;) {
        TFormObj& entry = *list[i];
        if (!entry.Seen) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i)); // the form is gone
            continue;
        }
        if (entry.RepaintPending) {
            // Cleared first, so a state change arriving during the repaint asks for another.
            entry.RepaintPending = false;
            RepaintControl(entry.Form);
            if (entry.RepaintAllChoice)
                RepaintWindowed(entry.Form);
            else
                RepaintButtons(entry.Form);
        }
    }
}

// Any use of the library brings its start-up along.
extern int ControlsStartupAnchor;
// The reference makes the linker take in the object that holds the start-up global; the attribute
// keeps this otherwise unread pointer from being dropped.
[[gnu::used]] static int* const kStartupAnchor = &ControlsStartupAnchor;
