#include "ColourChange.h"

TrackTooShortError::TrackTooShortError(const QString& path)
    : Error(QStringLiteral("%1 is too short to hold track colours").arg(path))
{}

void ReadTrack(TrackDocument& document, const QString& path)
{
    LoadTrack(document, path);
    // Read as it stands, such a file would show black and save unchanged.
    if (document.TrackStream.Size() < ColorBlockSize)
        throw TrackTooShortError(path);
    ReadColorBlock(document);
}

void SaveRecoloured(TrackDocument& document, const ColourChange& change)
{
    document.RailColor = change.Rail.value_or(document.RailColor);
    document.SpineColor = change.Spine.value_or(document.SpineColor);
    document.SupportColor = change.Support.value_or(document.SupportColor);
    const QString path = document.CurrentFile;
    if (ChangedOnDisk(document, path))
        throw platform::FileChangedError(path);
    WriteColorBlock(document);
    SaveTrack(document, path);
}
