#pragma once

#include <cstdint>

// Screen colour: red in bits 0-7, green in 8-15, blue in 16-23.
using TColor = std::int32_t;

// The form a track file stores a colour in: components nominally 0.0 to 1.0.
struct TTrackColor
{
    float Red = 0.0f;
    float Green = 0.0f;
    float Blue = 0.0f;
};

// Components outside 0.0 to 1.0 clamp; a NaN component raises
// platform::InvalidFloatOperation.
TColor TrackColorToColor(const TTrackColor& color);

// Bits 24 to 31 are ignored.
TTrackColor ColorToTrackColor(TColor color);
