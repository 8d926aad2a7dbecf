// The gradient painter's portable half: the 256-step colour ramp and the 32 pattern shapes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Three bytes per step in the order blue, green, red (a 24-bit bitmap row); step 0 is the begin
// colour, step 255 the end colour.
using TGradientRamp = std::array<uint8_t, 256 * 3>;

constexpr int GradientStyleCount = 32;

// Colours as 0x00BBGGRR.
TGradientRamp MakeGradientRamp(uint32_t beginRGB, uint32_t endRGB);

// Size of the pattern bitmap of a style; false for a style outside the table.
bool GradientPatternSize(int style, bool win9x, int& width, int& height);

// Ramp index of pixel (x, y) of the pattern of a style (0..255); -1 outside the table or the pattern.
int GradientPatternIndex(int style, int x, int y);

// The whole pattern as 24-bit rows, top to bottom, width × 3 bytes each without padding; empty
// (and width = height = 0) for a style outside the table.
std::vector<uint8_t> GradientPattern(int style, const TGradientRamp& ramp, bool win9x, int& width, int& height);
