/*
 * Puts the box two pixels below the cursor, then shifts it along each axis to fit the desktop.
 */
#include "controls/xHintLayout.h"

THintBox PlaceHint(int cursorX, int cursorY, int cursorHeight, int textWidth, int textHeight, int deskLeft,
                   int deskTop, int deskWidth, int deskHeight)
{
    int left = cursorX;
    int top = cursorY + cursorHeight + 2;
    int width = textWidth + 12;
    int height = textHeight + 8;
    // Each test reads the box as placed below the cursor, before any move.
    const int right = left + width, bottom = top + height;
    if (top < deskTop)
        top = deskTop;
    // Overrides the test above, so a box overflowing both edges is aligned to the bottom and
    // sticks out at the top.
    if (bottom > deskTop + deskHeight)
        top = deskTop + deskHeight - height;
    if (left < deskLeft)
        left = deskLeft;
    if (right > deskLeft + deskWidth)
        left = deskLeft + deskWidth - width;
    return {left, top, width, height};
}
