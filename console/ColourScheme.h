#pragma once

#include "TrackColor.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

// A colour scheme: the colours of some of a track's parts (rail, spine,
// support), as a small text file players share. Its one line is what
// `--show` prints for a track, or a recoloured run for the parts it gave:
//
//     Hill.rcd: rail #1F8A3C, spine #8000FF, support #FFFFFF
//
// The name before the last ": " is left out of it, as are blank lines; the
// colours take every form a colour option does.
struct ColourScheme
{
    std::array<std::optional<TColor>, 3> Parts;
};

// The scheme the text holds, or on Error what is wrong and on which line
// (counted from 1).
struct ReadScheme
{
    std::optional<ColourScheme> Scheme;
    int Line = 0;
    QString Error;
};

ReadScheme ParseColourScheme(const QByteArray& text);

// The part names in a line, in the order of the block.
inline constexpr std::array<const char*, 3> PartNames = {"rail", "spine", "support"};
