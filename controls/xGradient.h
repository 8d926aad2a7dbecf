// Two-colour gradient fill in one of 32 shapes: a small pattern bitmap from a 256-step ramp,
// stretched over the rectangle, so the cost does not grow with the rectangle.
#pragma once

#include "controls/xGradientCore.h"
#include "ui/Graphics.h"

// Draws over the whole rectangle; the canvas's brush, pen and font are neither used nor changed.
// A style outside 0..31 draws nothing.
void PaintGradient(TCanvas& canvas, const TRect& rect, TColor beginColor, TColor endColor, uint8_t style);
