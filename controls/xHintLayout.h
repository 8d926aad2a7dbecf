// Where the hint window goes: just below the visible part of the cursor, kept on the desktop.
#pragma once

struct THintBox {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const THintBox&) const = default;
};

// Widest text of a hint for a primary screen of this width.
inline int HintTextMaxWidth(int screenWidth) { return screenWidth / 2 - 12; }

// The text's extent goes in; 6 pixels of room left and right, 4 above and below come on top.
// The desktop is the virtual screen (left, top, width, height).
THintBox PlaceHint(int cursorX, int cursorY, int cursorHeight, int textWidth, int textHeight, int deskLeft,
                   int deskTop, int deskWidth, int deskHeight);
