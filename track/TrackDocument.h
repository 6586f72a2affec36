#pragma once

#include "MemoryStream.h"
#include "TrackColor.h"

#include <QString>
#include <optional>

// Everything known about the one track file being worked on.
struct TrackDocument
{
    platform::TMemoryStream TrackStream;
    QString CurrentFile;
    TTrackColor RailRGB;
    TTrackColor SpineRGB;
    TTrackColor SupportRGB;
    TColor RailColor = 0;
    TColor SpineColor = 0;
    TColor SupportColor = 0;
    // CurrentFile as this program last read or wrote it, to notice another
    // program's changes before they are overwritten.
    std::optional<platform::FileStamp> CurrentFileStamp;
    // How CurrentFile reached that file when it was opened or saved: saving
    // there again writes only where it still leads that way.
    std::optional<platform::FileRoute> CurrentFileRoute;
};

// The colour block is the last 36 bytes of the image: rail, spine, support,
// each three little-endian float32. An image shorter than that has no block;
// reading leaves the records as they were and writing changes nothing.
inline constexpr int ColorRecordSize = 12;
inline constexpr int ColorBlockSize = 3 * ColorRecordSize;

// Reads the records, then converts spine, support, rail in that order, so a
// failing conversion leaves the earlier colours already updated. The records
// are then put back as they were.
void ReadColorBlock(TrackDocument& document);

// Converts spine, support, rail, then writes rail, spine, support.
void WriteColorBlock(TrackDocument& document);

// Replaces the image and CurrentFile only when the whole file was read.
void LoadTrack(TrackDocument& document, const QString& path);

// The parts of a save that TrackSave (TrackSave.h) puts together and asks
// about; saves go through it.

// The route a save to path keeps: CurrentFile's own where path spells it,
// otherwise where path leads now; nothing when its folder cannot be reached.
// Taken when the user chooses the name, before anything is asked.
std::optional<platform::FileRoute> RouteFor(const TrackDocument& document, const QString& path);

// Stores the image at path, which CurrentFile then names. Over CurrentFile's
// own file, a version that another program wrote since this program last read
// or wrote it is left alone: FileChangedError. `agreed`, the state of such a
// version that the user agreed to replace, is replaced, but no other. Only
// the file that path reaches by `route` is written, by default RouteFor's:
// PlaceChangedError when path leads elsewhere by now.
void SaveTrack(TrackDocument& document, const QString& path,
               const std::optional<platform::FileStamp>& agreed = std::nullopt,
               const std::optional<platform::FileRoute>& route = std::nullopt);

// True when saving to path would replace CurrentFile and that file now holds
// other bytes than this program last read or wrote there.
bool ChangedOnDisk(const TrackDocument& document, const QString& path);
