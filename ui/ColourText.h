#pragma once

#include "TrackColor.h"

#include <QString>
#include <QStringView>
#include <optional>

// A screen colour as #RRGGBB, in upper-case hexadecimal.
QString ColourText(TColor color);

// "#" and exactly six hexadecimal digits, in either case; anything else is
// no colour.
std::optional<TColor> ParseColourText(QStringView text);
