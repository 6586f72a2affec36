#pragma once

#include "TrackColor.h"

#include <QString>
#include <QStringView>
#include <optional>

// A screen colour as #RRGGBB, in upper-case hexadecimal.
QString ColourText(TColor color);

// What Qt's own colour parser takes for an opaque colour, in any case:
// "#RRGGBB", "#RGB" (each digit doubled) or an SVG colour name such as
// "teal"; anything else is no colour.
std::optional<TColor> ParseColourText(QStringView text);

// How a usage error names the forms a colour may take.
inline constexpr char ColourForms[] = "#RRGGBB, #RGB or a colour name such as teal";
