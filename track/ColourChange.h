#pragma once

#include "PlatformErrors.h"
#include "TrackColor.h"
#include "TrackDocument.h"

#include <QString>
#include <optional>

// The colours to give a track; those not set keep what the track has.
struct ColourChange
{
    std::optional<TColor> Rail;
    std::optional<TColor> Spine;
    std::optional<TColor> Support;
};

// A file without a whole colour block: nothing to show and nothing to write.
class TrackTooShortError : public platform::Error
{
public:
    explicit TrackTooShortError(const QString& path);
};

// Loads the track at path and reads its colours, as Open does, but refuses a
// file too short to hold them: TrackTooShortError.
void ReadTrack(TrackDocument& document, const QString& path);

// Gives the loaded track the change and saves it over its own file through
// the window's Save, with the same guarantees and refusals, but never asks:
// where Save would ask whether to replace a version that another program
// wrote since the track was read, FileChangedError and nothing is written.
void SaveRecoloured(TrackDocument& document, const ColourChange& change);
