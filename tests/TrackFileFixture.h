#pragma once

#include "PlatformErrors.h"
#include "TrackDocument.h"
#include "TrackFixture.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>

namespace fixture {

inline const std::array<TTrackColor, 3> FileBlock = {
    TTrackColor{1.0f, 0.0f, 0.0f}, TTrackColor{0.0f, 1.0f, 0.0f}, TTrackColor{0.0f, 0.0f, 1.0f}};

// Every entry of a folder, hidden ones included: a left-over temporary file
// shows up here.
inline QStringList Entries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

// A folder of the test's own for track files, and checks of a document.
class TrackFileFixture : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // A document holding a loaded file with its colours read, to check that a
    // failure leaves every part of it alone.
    TrackDocument LoadedDocument(const QByteArray& image)
    {
        const QString path = PathOf(QStringLiteral("first.rcd"));
        WriteFile(path, image);
        TrackDocument document;
        LoadTrack(document, path);
        ReadColorBlock(document);
        return document;
    }

    void ExpectUnchanged(const TrackDocument& document, const QByteArray& image)
    {
        EXPECT_SAME_BYTES(Image(document), image);
        EXPECT_EQ(document.CurrentFile, PathOf(QStringLiteral("first.rcd")));
        EXPECT_EQ(document.RailColor, 0x0000FF);
        EXPECT_EQ(document.SpineColor, 0x00FF00);
        EXPECT_EQ(document.SupportColor, 0xFF0000);
    }

    // Saving runs out of room part-way: the old file must survive byte for
    // byte and no temporary file may be left in its folder.
    static void ExpectWriteErrorKeepsOldFile(const QString& folder, const QString& target)
    {
        const QByteArray old = RandomBytes(4000, 19);
        WriteFile(target, old);
        TrackDocument document;
        const QByteArray image = TrackImage(std::int64_t{256} * 1024, 20, FileBlock);
        document.TrackStream.Write(image.constData(), image.size());

        EXPECT_EQ(
            MessageOf<platform::StreamWriteError>([&] { document.TrackStream.SaveToFile(target); }),
            QStringLiteral("Stream write error"));
        EXPECT_SAME_BYTES(ReadFile(target), old);
        EXPECT_EQ(Entries(folder), QStringList({QDir(target).dirName()}));
    }

    QTemporaryDir dir;
};

} // namespace fixture
