#include "TrackDocument.h"

#include "PlatformErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <array>
#include <bit>
#include <cstddef>

namespace {

using RecordBytes = std::array<std::byte, ColorRecordSize>;

void PutFloat(std::byte* out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFFu);
}

float GetFloat(const std::byte* in)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::to_integer<std::uint32_t>(in[i]) << (8 * i);
    return std::bit_cast<float>(bits);
}

RecordBytes Encode(const TTrackColor& color)
{
    RecordBytes bytes{};
    PutFloat(bytes.data(), color.Red);
    PutFloat(bytes.data() + 4, color.Green);
    PutFloat(bytes.data() + 8, color.Blue);
    return bytes;
}

TTrackColor Decode(const RecordBytes& bytes)
{
    return {GetFloat(bytes.data()), GetFloat(bytes.data() + 4), GetFloat(bytes.data() + 8)};
}

// Starting from the record's own bytes means that whatever the stream does not
// copy keeps its old value, exactly as a read straight into the record would.
void ReadRecord(platform::TMemoryStream& stream, TTrackColor& record)
{
    RecordBytes bytes = Encode(record);
    stream.Read(bytes.data(), ColorRecordSize);
    record = Decode(bytes);
}

void WriteRecord(platform::TMemoryStream& stream, const TTrackColor& record)
{
    const RecordBytes bytes = Encode(record);
    stream.Write(bytes.data(), ColorRecordSize);
}

} // namespace

void ReadColorBlock(TrackDocument& document)
{
    const std::array<TTrackColor, 3> before = {document.RailRGB, document.SpineRGB,
                                               document.SupportRGB};
    auto& stream = document.TrackStream;
    stream.SetPosition(stream.Size() - ColorBlockSize);
    ReadRecord(stream, document.RailRGB);
    ReadRecord(stream, document.SpineRGB);
    ReadRecord(stream, document.SupportRGB);
    try {
        document.SpineColor = TrackColorToColor(document.SpineRGB);
        document.SupportColor = TrackColorToColor(document.SupportRGB);
        document.RailColor = TrackColorToColor(document.RailRGB);
    } catch (...) {
        // A record that cannot be shown must not stay behind: a later short
        // file, which reads no block, would fail on it all over again.
        document.RailRGB = before[0];
        document.SpineRGB = before[1];
        document.SupportRGB = before[2];
        throw;
    }
}

void WriteColorBlock(TrackDocument& document)
{
    document.SpineRGB = ColorToTrackColor(document.SpineColor);
    document.SupportRGB = ColorToTrackColor(document.SupportColor);
    document.RailRGB = ColorToTrackColor(document.RailColor);
    auto& stream = document.TrackStream;
    stream.SetPosition(stream.Size() - ColorBlockSize);
    WriteRecord(stream, document.RailRGB);
    WriteRecord(stream, document.SpineRGB);
    WriteRecord(stream, document.SupportRGB);
}

void LoadTrack(TrackDocument& document, const QString& path)
{
    platform::InputFile file(path);
    document.TrackStream.LoadFromDevice(file.Device());
    document.CurrentFileStamp = file.Stamp();
    document.CurrentFileRoute = file.Route();
    document.CurrentFile = path;
}

namespace {

// Same file by its identity on disk, however the path is spelt.
bool IsCurrentFile(const TrackDocument& document, const QString& path)
{
    const auto target = platform::StampOf(path);
    const auto current = platform::StampOf(document.CurrentFile);
    return target && current && target->SameFile(*current);
}

// The same name as written, however it is spelt: what the path leads to is
// not looked at, since that is what may have changed.
bool SpellsCurrentFile(const TrackDocument& document, const QString& path)
{
    return !document.CurrentFile.isEmpty() &&
           QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath())) ==
               QDir::cleanPath(
                   QDir::fromNativeSeparators(QFileInfo(document.CurrentFile).absoluteFilePath()));
}

} // namespace

std::optional<platform::FileRoute> RouteFor(const TrackDocument& document, const QString& path)
{
    if (document.CurrentFileRoute && SpellsCurrentFile(document, path))
        return document.CurrentFileRoute;
    return platform::RouteOf(path);
}

void SaveTrack(TrackDocument& document, const QString& path,
               const std::optional<platform::FileStamp>& agreed,
               const std::optional<platform::FileRoute>& route)
{
    const std::optional<platform::FileRoute> kept = route ? route : RouteFor(document, path);
    std::optional<platform::ExpectedFile> expected;
    if (agreed)
        expected = platform::ExpectedFile{*agreed, {}, {}};
    // The name opened is expected to hold the file opened, whatever is
    // there now: another file, or one made there after it was gone, is a
    // change.
    else if (document.CurrentFileStamp &&
             (SpellsCurrentFile(document, path) || IsCurrentFile(document, path)))
        expected = platform::ExpectedFile{
            *document.CurrentFileStamp,
            [&](QIODevice& contents) { return document.TrackStream.MatchesLastFile(contents); },
            document.TrackStream.ChangedSinceLastFile()};
    const platform::SavedFile saved = document.TrackStream.SaveToFile(
        path, expected ? &*expected : nullptr, kept ? &*kept : nullptr);
    document.CurrentFileStamp = saved.Stamp;
    document.CurrentFileRoute = saved.Route;
    document.CurrentFile = path;
}

bool ChangedOnDisk(const TrackDocument& document, const QString& path)
{
    // One that is no longer there has nothing left to lose.
    if (!document.CurrentFileStamp || !IsCurrentFile(document, path))
        return false;
    if (platform::StampOf(path) == document.CurrentFileStamp)
        return false;
    // Touched, copied back or rewritten with the same bytes: nothing to lose either.
    try {
        platform::InputFile file(path);
        return !document.TrackStream.MatchesLastFile(file.Device());
    } catch (const platform::Error&) {
        return true;
    }
}
