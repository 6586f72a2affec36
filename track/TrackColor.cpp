#include "TrackColor.h"

#include "PlatformErrors.h"

#include <cmath>

namespace {

std::int32_t ComponentToByte(float component)
{
    if (std::isnan(component))
        throw platform::InvalidFloatOperation();
    // Clamping keeps an out-of-range component from spilling into its
    // neighbour's byte or turning the whole colour negative.
    if (component <= 0.0f)
        return 0;
    if (component >= 1.0f)
        return 255;
    // The product is exact in double; nearbyint rounds ties to even.
    return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(component) * 255.0));
}

float ByteToComponent(std::uint32_t byte)
{
    return static_cast<float>(static_cast<double>(byte & 0xFFu) / 255.0);
}

} // namespace

TColor TrackColorToColor(const TTrackColor& color)
{
    const std::int32_t r = ComponentToByte(color.Red);
    const std::int32_t g = ComponentToByte(color.Green);
    const std::int32_t b = ComponentToByte(color.Blue);
    return (b << 16) | (g << 8) | r;
}

TTrackColor ColorToTrackColor(TColor color)
{
    const auto bits = static_cast<std::uint32_t>(color);
    return {ByteToComponent(bits), ByteToComponent(bits >> 8), ByteToComponent(bits >> 16)};
}
