// Visual styles through uxtheme, loaded from the system folder; tests may switch themes off
// or on (ui/Environment.h). Drawing answers false where no theme can draw, so callers fall
// back to the classic look.
#pragma once

#include "ui/Types.h"

enum class TThemedElement {
    PushButtonNormal, PushButtonHot, PushButtonPressed, PushButtonDisabled,
    ToolButtonNormal, ToolButtonHot, ToolButtonPressed, ToolButtonDisabled,
};

class TThemeServices {
public:
    bool ThemesEnabled();
    bool DrawElement(HDC dc, TThemedElement element, const TRect& rect);
    TRect ContentRect(HDC dc, TThemedElement element, const TRect& rect);
    // false (nothing drawn) where no theme can draw the parent; callers fill with its colour.
    bool DrawParentBackground(HWND wnd, HDC dc, const TRect* rect);
};

TThemeServices* ThemeServices();
