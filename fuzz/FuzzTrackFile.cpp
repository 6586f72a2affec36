// Treats arbitrary bytes as a whole track file and takes it through load,
// block read, a colour change, block write and save. The saved file must have
// the same size and every byte before the block, its block must read back as
// the colours written, and the document must take it for its own file.
#include "PlatformErrors.h"
#include "TrackDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// In memory where the system offers it: the target is file handling, not the
// disk. One folder per input, so that nothing is left when the run ends.
QString FolderTemplate()
{
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm")
                             : QDir::tempPath();
    return base + QStringLiteral("/plumbright-fuzz-XXXXXX");
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    Check(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void ReadColors(TrackDocument& document)
{
    try {
        ReadColorBlock(document);
    } catch (const platform::InvalidFloatOperation&) {
        // A component that cannot be converted: the colours before it are
        // updated, the rest kept.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString folderTemplate = FolderTemplate();
    const QTemporaryDir folder(folderTemplate);
    Check(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("track.rcd"));
    const QString target = folder.filePath(QStringLiteral("saved.rcd"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WriteFile(source, bytes);
    // Every other input saves over an existing file, the rest where nothing is.
    if (size % 2 != 0)
        WriteFile(target, bytes.right(bytes.size() / 2));

    TrackDocument document;
    LoadTrack(document, source);
    const auto loaded = document.TrackStream.Bytes();
    Check(loaded.size() == size && (size == 0 || std::memcmp(loaded.data(), data, size) == 0));
    ReadColors(document);
    document.SpineColor ^= 0x00FFFFFF;
    document.RailColor = static_cast<TColor>(size * 2654435761u);
    const TColor rail = document.RailColor & 0xFFFFFF;
    const TColor spine = document.SpineColor & 0xFFFFFF;
    const TColor support = document.SupportColor & 0xFFFFFF;
    WriteColorBlock(document);
    const auto image = document.TrackStream.Bytes();
    const std::vector<std::byte> written(image.begin(), image.end());
    SaveTrack(document, target);
    Check(document.CurrentFile == target && !ChangedOnDisk(document, target));

    const QByteArray saved = Contents(target);
    const std::size_t kept = size >= ColorBlockSize ? size - ColorBlockSize : size;
    Check(static_cast<std::size_t>(saved.size()) == size);
    Check(kept == 0 || std::memcmp(saved.constData(), data, kept) == 0);
    Check(written.empty() || std::memcmp(saved.constData(), written.data(), written.size()) == 0);

    // The records now hold the colours just written, block or no block: they
    // read back unchanged from the saved file.
    TrackDocument reopened;
    reopened.RailRGB = document.RailRGB;
    reopened.SpineRGB = document.SpineRGB;
    reopened.SupportRGB = document.SupportRGB;
    LoadTrack(reopened, target);
    ReadColorBlock(reopened);
    Check(reopened.RailColor == rail && reopened.SpineColor == spine &&
          reopened.SupportColor == support);
    return 0;
}
