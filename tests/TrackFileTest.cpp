#include "PlatformErrors.h"
#include "TrackDocument.h"
#include "TrackFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::array<TTrackColor, 3> Block = {
    TTrackColor{1.0f, 0.0f, 0.0f}, TTrackColor{0.0f, 1.0f, 0.0f}, TTrackColor{0.0f, 0.0f, 1.0f}};

template <typename Error, typename Action> QString MessageOf(Action&& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.Message();
    } catch (const std::exception& other) {
        return QStringLiteral("unexpected error: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no error");
}

class TrackFileTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // A document holding a loaded file with its colours read, to check that a
    // failure leaves every part of it alone.
    TrackDocument LoadedDocument(const QByteArray& image)
    {
        const QString path = PathOf(QStringLiteral("first.rcd"));
        fixture::WriteFile(path, image);
        TrackDocument document;
        LoadTrack(document, path);
        ReadColorBlock(document);
        return document;
    }

    void ExpectUnchanged(const TrackDocument& document, const QByteArray& image)
    {
        EXPECT_EQ(fixture::Image(document), image);
        EXPECT_EQ(document.CurrentFile, PathOf(QStringLiteral("first.rcd")));
        EXPECT_EQ(document.RailColor, 0x0000FF);
        EXPECT_EQ(document.SpineColor, 0x00FF00);
        EXPECT_EQ(document.SupportColor, 0xFF0000);
    }

    QStringList Entries(const QString& path) const
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

TEST_F(TrackFileTest, LoadReplacesImageAndPathAndStartsAtZero)
{
    const QByteArray image = fixture::TrackImage(5000, 11, Block);
    const QString path = PathOf(QStringLiteral("loop.rcd"));
    fixture::WriteFile(path, image);
    TrackDocument document = LoadedDocument(fixture::TrackImage(300, 12, Block));
    document.TrackStream.SetPosition(-5);

    LoadTrack(document, path);
    EXPECT_EQ(fixture::Image(document), image);
    EXPECT_EQ(document.CurrentFile, path);
    EXPECT_EQ(document.TrackStream.Position(), 0);
}

TEST_F(TrackFileTest, FailedLoadLeavesTheDocumentAlone)
{
    const QString missing = PathOf(QStringLiteral("missing.rcd"));
    const QString directory = PathOf(QStringLiteral("folder.rcd"));
    ASSERT_TRUE(QDir().mkdir(directory));
    const struct
    {
        QString path;
    } cases[] = {{missing}, {directory}};
    const QByteArray image = fixture::TrackImage(300, 13, Block);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        TrackDocument document = LoadedDocument(image);
        EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, c.path); }),
                  QStringLiteral("Cannot open file ") + c.path);
        ExpectUnchanged(document, image);
    }
}

TEST_F(TrackFileTest, LoadThatCannotBeHeldInMemoryLeavesTheDocumentAlone)
{
    // A sparse file far larger than any machine's memory. Where the kernel
    // grants every allocation, reading it would fill memory instead of failing.
    if (fixture::ReadFile(QStringLiteral("/proc/sys/vm/overcommit_memory")).trimmed() == "1")
        GTEST_SKIP() << "memory overcommit is unlimited";
    const QString huge = PathOf(QStringLiteral("huge.rcd"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (!file.resize(qint64{1} << 42))
        GTEST_SKIP() << "file system refuses a sparse 4 TiB file";
    file.close();

    const QByteArray image = fixture::TrackImage(300, 14, Block);
    TrackDocument document = LoadedDocument(image);
    EXPECT_EQ(MessageOf<platform::OutOfMemoryError>([&] { LoadTrack(document, huge); }),
              QStringLiteral("Out of memory while expanding memory stream"));
    ExpectUnchanged(document, image);
}

TEST_F(TrackFileTest, SaveStoresTheWholeImage)
{
    const QByteArray image = fixture::TrackImage(70000, 15, Block);
    TrackDocument document = LoadedDocument(image);
    document.SupportColor = 0x808080;
    WriteColorBlock(document);
    const QString target = PathOf(QStringLiteral("copy.rcd"));
    document.TrackStream.SaveToFile(target);

    const QByteArray saved = fixture::ReadFile(target);
    EXPECT_EQ(saved, fixture::Image(document));
    EXPECT_EQ(saved.left(saved.size() - 36), image.left(image.size() - 36));
    EXPECT_EQ(Entries(dir.path()), QStringList({"copy.rcd", "first.rcd"}));
}

TEST_F(TrackFileTest, SaveOverExistingFileKeepsItsPermissions)
{
    const QString target = PathOf(QStringLiteral("kept.rcd"));
    fixture::WriteFile(target, "old contents");
    const auto permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, permissions));

    TrackDocument document = LoadedDocument(fixture::TrackImage(500, 16, Block));
    document.TrackStream.SaveToFile(target);
    EXPECT_EQ(fixture::ReadFile(target), fixture::Image(document));
    // Owner, group and other bits; Qt's "user" bits mirror the owner's here.
    const QFileDevice::Permissions mask = QFileDevice::Permissions::fromInt(0x7077);
    EXPECT_EQ(QFile::permissions(target) & mask, permissions & mask);
}

TEST_F(TrackFileTest, SaveThroughSymlinkReplacesTheFileItPointsTo)
{
    const QString real = PathOf(QStringLiteral("real.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    fixture::WriteFile(real, "old contents");
    ASSERT_TRUE(QFile::link(real, link));

    TrackDocument document = LoadedDocument(fixture::TrackImage(500, 17, Block));
    document.TrackStream.SaveToFile(link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fixture::ReadFile(real), fixture::Image(document));
}

TEST_F(TrackFileTest, SaveThatCannotCreateTheTargetChangesNothing)
{
    const QString plainFile = PathOf(QStringLiteral("plain"));
    fixture::WriteFile(plainFile, "I am a file");
    const QString directory = PathOf(QStringLiteral("folder.rcd"));
    ASSERT_TRUE(QDir().mkdir(directory));
    fixture::WriteFile(directory + QStringLiteral("/inside"), "x");

    const QByteArray image = fixture::TrackImage(500, 18, Block);
    TrackDocument document = LoadedDocument(image);
    for (const QString& target : {plainFile + QStringLiteral("/track.rcd"), directory,
                                  PathOf(QStringLiteral("no/such/folder/track.rcd"))}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(
            MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(target); }),
            QStringLiteral("Cannot create file ") + target);
        ExpectUnchanged(document, image);
    }
    EXPECT_EQ(fixture::ReadFile(plainFile), "I am a file");
    EXPECT_EQ(Entries(directory), QStringList({"inside"}));
    EXPECT_EQ(Entries(dir.path()), QStringList({"first.rcd", "folder.rcd", "plain"}));
}

// Checks a write that runs out of room part-way: the old file must survive
// byte for byte and no temporary file may be left in its folder.
void ExpectWriteErrorKeepsOldFile(const QString& folder, const QString& target)
{
    const QByteArray old = fixture::RandomBytes(4000, 19);
    fixture::WriteFile(target, old);
    TrackDocument document;
    const QByteArray image = fixture::TrackImage(std::int64_t{256} * 1024, 20, Block);
    document.TrackStream.Write(image.constData(), image.size());

    EXPECT_EQ(
        MessageOf<platform::StreamWriteError>([&] { document.TrackStream.SaveToFile(target); }),
        QStringLiteral("Stream write error"));
    EXPECT_EQ(fixture::ReadFile(target), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"loop.rcd"}));
}

TEST_F(TrackFileTest, SaveOnAFullDiskKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString mountPoint = PathOf(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    const QByteArray where = QFile::encodeName(mountPoint);
    if (mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    ExpectWriteErrorKeepsOldFile(mountPoint, mountPoint + QStringLiteral("/loop.rcd"));
    EXPECT_EQ(umount(where.constData()), 0);
}

TEST_F(TrackFileTest, SavePastTheFileSizeLimitKeepsTheOldFile)
{
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    auto* const previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = rlim_t{64} * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    const QString folder = PathOf(QStringLiteral("limited"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ExpectWriteErrorKeepsOldFile(folder, folder + QStringLiteral("/loop.rcd"));

    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);
}

} // namespace
