#pragma once

#include "TrackColor.h"

#include <QColor>

// TColor keeps red in its low byte; QColor is built from the parts.
inline QColor ToQColor(TColor color)
{
    return QColor::fromRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

inline TColor FromQColor(const QColor& color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}
