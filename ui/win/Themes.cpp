/*
 * Draws push buttons and tool buttons in the current visual style through uxtheme.dll, which is
 * bound at run time so that the program also runs without it. Ux() loads the library at first use,
 * and PartOf translates an element into the class, part and state that uxtheme expects. The
 * drawing methods report failure so that the caller can paint another way, and ContentRect falls
 * back to the full rectangle. They don't consult ThemesEnabled() themselves; that is left to the
 * caller.
 */
#include "ui/Themes.h"

#include "ui/Environment.h"
#include "ui/PaintDC.h"
#include "ui/SysLibs.h"

#include <uxtheme.h>
#include <vsstyle.h>

namespace {
struct TUxTheme {
    HMODULE module = nullptr;
    BOOL(WINAPI* IsThemeActive)() = nullptr;
    BOOL(WINAPI* IsAppThemed)() = nullptr;
    HTHEME(WINAPI* OpenThemeData)(HWND, LPCWSTR) = nullptr;
    HRESULT(WINAPI* CloseThemeData)(HTHEME) = nullptr;
    HRESULT(WINAPI* DrawThemeBackground)(HTHEME, HDC, int, int, const RECT*, const RECT*) = nullptr;
    HRESULT(WINAPI* GetThemeBackgroundContentRect)(HTHEME, HDC, int, int, const RECT*, RECT*) = nullptr;
    HRESULT(WINAPI* DrawThemeParentBackground)(HWND, HDC, const RECT*) = nullptr;

    TUxTheme()
    {
        module = LoadSystemLibrary(L"uxtheme.dll");
        if (!module)
            return;
        // A missing export leaves just its own pointer null, and without the library they are all
        // null. Each user therefore tests the pointers it needs.
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
        };
        get(IsThemeActive, "IsThemeActive");
        get(IsAppThemed, "IsAppThemed");
        get(OpenThemeData, "OpenThemeData");
        get(CloseThemeData, "CloseThemeData");
        get(DrawThemeBackground, "DrawThemeBackground");
        get(GetThemeBackgroundContentRect, "GetThemeBackgroundContentRect");
        get(DrawThemeParentBackground, "DrawThemeParentBackground");
    }
};

TUxTheme& Ux()
{
    // Built at the first call and kept, so a failed load isn't tried again.
    static TUxTheme ux;
    return ux;
}

void PartOf(TThemedElement e, const wchar_t*& cls, int& part, int& state)
{
    // There is no default branch: an unlisted value leaves the arguments as they were, which is
    // why callers give them starting values. A new element needs its own case here.
    switch (e) {
    case TThemedElement::PushButtonNormal: cls = L"BUTTON", part = BP_PUSHBUTTON, state = PBS_NORMAL; break;
    case TThemedElement::PushButtonHot: cls = L"BUTTON", part = BP_PUSHBUTTON, state = PBS_HOT; break;
    case TThemedElement::PushButtonPressed: cls = L"BUTTON", part = BP_PUSHBUTTON, state = PBS_PRESSED; break;
    case TThemedElement::PushButtonDisabled: cls = L"BUTTON", part = BP_PUSHBUTTON, state = PBS_DISABLED; break;
    case TThemedElement::ToolButtonNormal: cls = L"TOOLBAR", part = TP_BUTTON, state = TS_NORMAL; break;
    case TThemedElement::ToolButtonHot: cls = L"TOOLBAR", part = TP_BUTTON, state = TS_HOT; break;
    case TThemedElement::ToolButtonPressed: cls = L"TOOLBAR", part = TP_BUTTON, state = TS_PRESSED; break;
    case TThemedElement::ToolButtonDisabled: cls = L"TOOLBAR", part = TP_BUTTON, state = TS_DISABLED; break;
    }
}
} // namespace

TThemeServices* ThemeServices()
{
    static TThemeServices services;
    return &services;
}

bool TThemeServices::ThemesEnabled()
{
    // An override decides either way, before uxtheme is loaded or asked.
    if (auto forced = Environment::ThemesOverride())
        return *forced;
    TUxTheme& ux = Ux();
    // Both answers are needed: one tells whether a visual style is on, the other whether it
    // applies to this program. GetModuleHandleW only checks that comctl32.dll is already loaded;
    // it doesn't load it.
    return ux.IsThemeActive && ux.IsAppThemed && ux.IsThemeActive() && ux.IsAppThemed() &&
           GetModuleHandleW(L"comctl32.dll") != nullptr;
}

bool TThemeServices::DrawElement(HDC dc, TThemedElement element, const TRect& rect)
{
    TUxTheme& ux = Ux();
    if (!ux.OpenThemeData || !ux.DrawThemeBackground)
        return false;
    const wchar_t* cls = L"BUTTON";
    int part = 0, state = 0;
    PartOf(element, cls, part, state);
    // Opened and closed for each call, so no handle goes stale when the user switches the theme.
    // Null means that the style has no data for this class, and the caller gets false.
    HTHEME theme = ux.OpenThemeData(nullptr, cls);
    if (!theme)
        return false;
    HRESULT hr = ux.DrawThemeBackground(theme, dc, part, state, rect.AsRECT(), nullptr);
    ux.CloseThemeData(theme);
    return SUCCEEDED(hr);
}

TRect TThemeServices::ContentRect(HDC dc, TThemedElement element, const TRect& rect)
{
    TUxTheme& ux = Ux();
    // Starts as the whole rectangle, so a caller without theme data lays out its content in the
    // full area.
    TRect result = rect;
    if (!ux.OpenThemeData || !ux.GetThemeBackgroundContentRect)
        return result;
    const wchar_t* cls = L"BUTTON";
    int part = 0, state = 0;
    PartOf(element, cls, part, state);
    if (HTHEME theme = ux.OpenThemeData(nullptr, cls)) {
        ux.GetThemeBackgroundContentRect(theme, dc, part, state, rect.AsRECT(), result.AsRECT());
        ux.CloseThemeData(theme);
    }
    return result;
}

// Has the parent paint its background into the child's DC, for controls with see-through parts. A
// null rect stands for the child's whole area.
bool TThemeServices::DrawParentBackground(HWND wnd, HDC dc, const TRect* rect)
{
    TUxTheme& ux = Ux();
    if (!ux.DrawThemeParentBackground)
        return false;
    // The parent paints with our DC and may leave a clip region of its own on it.
    TDCState keep(dc);
    return SUCCEEDED(ux.DrawThemeParentBackground(wnd, dc, rect ? rect->AsRECT() : nullptr));
}
