#pragma once

#include "PlatformErrors.h"
#include "TrackColor.h"
#include "TrackDocument.h"

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

// One part's record of a colour block as the file holds it: three
// little-endian float32, whatever their values (NaN and -0.0 included).
using ColourRecord = std::array<std::byte, ColorRecordSize>;

// A whole colour block: rail, spine, support.
using ColourBlock = std::array<ColourRecord, 3>;

// The record a screen colour is written as, as the window writes it.
ColourRecord RecordOf(TColor colour);

// The colour a record shows as, or nothing where a component is NaN.
std::optional<TColor> ColourOf(const ColourRecord& record);

// The records to give a track, rail, spine and support; a part not set keeps
// the track's own record byte for byte.
struct ColourChange
{
    std::array<std::optional<ColourRecord>, 3> Parts;
};

// A file without a whole colour block: nothing to show and nothing to write.
class TrackTooShortError : public platform::Error
{
public:
    explicit TrackTooShortError(const QString& path);
};

// Loads the track at path, as Open does, but refuses a file too short to
// hold colours: TrackTooShortError. The colours are not converted.
void ReadTrack(TrackDocument& document, const QString& path);

// The colour block of the track at path, reading nothing else of the file.
ColourBlock ReadColourBlock(const QString& path);

// The block of a loaded track.
ColourBlock ColourBlockOf(const TrackDocument& document);

// Puts the change into the loaded track's image and saves it over its own
// file through the window's Save, with the same guarantees and refusals, but
// never asks: where Save would ask whether to replace a version that another
// program wrote since the track was read, FileChangedError, and where the
// name now leads elsewhere, PlaceChangedError; nothing is written then.
void SaveRecoloured(TrackDocument& document, const ColourChange& change);
