// Basic types of the window framework: objects, events, rectangles, colours.
#pragma once

#include "rtl/SysUtils.h"

#include <windows.h>

#include <cstdint>
#include <functional>

// Not copyable, so a derived class that holds a handle can't end up with two owners by accident.
// The virtual destructor lets a delete through a TObject pointer run the derived clean-up.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct TPoint {
    int X = 0;
    int Y = 0;
};

// Right and Bottom lie just outside the area, so 10 to 15 is 5 wide. The fields must keep the
// order of RECT, because AsRECT reinterprets the object in place.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    // Also true for inverted edges: Left 10 and Right 5 give a Width of -5.
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    RECT* AsRECT() { return reinterpret_cast<RECT*>(this); }
    const RECT* AsRECT() const { return reinterpret_cast<const RECT*>(this); }
    bool operator==(const TRect&) const = default;
};
// Catches an added or resized field, but not a changed order.
static_assert(sizeof(TRect) == sizeof(RECT));

inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
// Takes a size, where Rect takes edges: Bounds(10, 20, 30, 40) gives {10, 20, 40, 60}.
inline TRect Bounds(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// Colours: 0x00BBGGRR, or a system colour as clSystemColor | COLOR_xxx.
using TColor = int32_t;
// The top byte makes the value negative as a signed 32-bit number, which is how ColorToRGB tells
// system colours from plain ones.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
// Positive, so ColorToRGB would turn it into 0xFFFFFF, which is white; compare with clNone before
// converting.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;

// For clBtnFace, 0xFF00000F is negative and its low byte, 15, is the index passed to GetSysColor.
inline COLORREF ColorToRGB(TColor color)
{
    if (color < 0)
        return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

// Text of the window programs as Windows wants it and back.
inline LPCWSTR W(const WideString& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
inline WideString FromW(const wchar_t* s) { return s ? WideString(reinterpret_cast<const char16_t*>(s)) : WideString(); }
// Takes n UTF-16 units, so s needs no terminator; unlike the overload above, it doesn't check for
// null.
inline WideString FromW(const wchar_t* s, size_t n) { return WideString(reinterpret_cast<const char16_t*>(s), n); }
