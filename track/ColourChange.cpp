/*
 * Turns screen colours into the records of a track file and back, reads the colour block from a
 * file or a loaded image, and saves chosen records over the track. A document has to come through
 * ReadTrack first: its size check is what the later functions rely on when they count back from
 * the end of the image.
 */
#include "ColourChange.h"

#include "TrackSave.h"

#include <QtEndian>
#include <bit>
#include <cstring>

namespace {

constexpr std::int64_t BlockSize = ColorBlockSize;

} // namespace

ColourRecord RecordOf(TColor colour)
{
    // For 0x0000FF red is 1.0, stored as 00 00 80 3F, and the other eight bytes are zero.
    const TTrackColor track = ColorToTrackColor(colour);
    ColourRecord record{};
    const float components[] = {track.Red, track.Green, track.Blue};
    for (std::size_t i = 0; i < 3; ++i)
        qToLittleEndian(std::bit_cast<quint32>(components[i]), &record[4 * i]);
    return record;
}

std::optional<TColor> ColourOf(const ColourRecord& record)
{
    float components[3] = {};
    for (std::size_t i = 0; i < 3; ++i)
        components[i] = std::bit_cast<float>(qFromLittleEndian<quint32>(&record[4 * i]));
    try {
        // Components 0.5, 0.0 and 2.0 give 128, 0 and a clamped 255, so 0xFF0080.
        return TrackColorToColor({components[0], components[1], components[2]});
    } catch (const platform::InvalidFloatOperation&) {
        return std::nullopt;
    }
}

TrackTooShortError::TrackTooShortError(const QString& path)
    : Error(QStringLiteral("%1 is too short to hold track colours").arg(path))
{}

void ReadTrack(TrackDocument& document, const QString& path)
{
    LoadTrack(document, path);
    // Read as it stands, such a file would show black and save unchanged.
    if (document.TrackStream.Size() < BlockSize)
        throw TrackTooShortError(path);
}

ColourBlock ReadColourBlock(const QString& path)
{
    platform::InputFile file(path);
    QIODevice& device = file.Device();
    const qint64 size = device.size();
    if (size < BlockSize)
        throw TrackTooShortError(path);
    ColourBlock block{};
    if (!device.seek(size - BlockSize) ||
        device.read(reinterpret_cast<char*>(block.data()), BlockSize) != BlockSize)
        throw platform::StreamReadError();
    return block;
}

ColourBlock ColourBlockOf(const TrackDocument& document)
{
    const auto bytes = document.TrackStream.Bytes();
    ColourBlock block{};
    // Not checked here: with fewer than 36 bytes the source would begin before the image.
    std::memcpy(block.data(), bytes.data() + bytes.size() - BlockSize, BlockSize);
    return block;
}

void SaveRecoloured(TrackDocument& document, const ColourChange& change)
{
    auto& stream = document.TrackStream;
    for (std::size_t part = 0; part < change.Parts.size(); ++part) {
        if (!change.Parts[part])
            continue;
        // Set for each part, since a skipped one does not move the position. In a 100-byte image,
        // part 1 goes to 100 - 36 + 12 = 76.
        stream.SetPosition(stream.Size() - BlockSize +
                           static_cast<std::int64_t>(part) * ColorRecordSize);
        stream.Write(change.Parts[part]->data(), ColorRecordSize);
    }
    // Saved where it is, never with a question: whatever the window would
    // ask about is left alone and reported.
    TrackSave save(document, document.CurrentFile, document.CurrentFile);
    // Naming CurrentFile as already asked about leaves out the question whether to replace it.
    // Refuse throws for every question, so returning means saved; after a throw the image in
    // memory still holds the new records.
    if (const auto question = save.SaveOrAsk())
        question->Refuse();
}
