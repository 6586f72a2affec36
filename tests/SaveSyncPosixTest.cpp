// The syncs of a save as the kernel gets them, seen by a preloaded library
// rather than through the program's table of calls, which every other test
// replaces: a table whose sync did nothing would pass them all.
#include "PosixFixture.h"
#include "TrackFileFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fixture {
namespace {

struct Event
{
    QString What;
    unsigned long long Inode = 0;
    QString Name;
};

std::vector<Event> Events(const QString& log)
{
    std::vector<Event> events;
    for (const QByteArray& line : ReadFile(log).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2)
            events.push_back({QString::fromLatin1(parts[0]), parts[1].toULongLong(),
                              parts.size() > 2 ? QFile::decodeName(parts[2]) : QString()});
    }
    return events;
}

class SaveSyncPosixTest : public TrackFileFixture
{};

// The new file's contents are synced before the rename that gives it the
// track's name, and the folder after it, all before the save returns:
// otherwise a power cut right after "saved" can bring back the old file, or
// a name with no contents behind it.
TEST_F(SaveSyncPosixTest, TheNewFileIsSyncedBeforeItsRenameAndTheFolderAfterItBeforeTheSaveEnds)
{
    const QString log = PathOf(QStringLiteral("sync.log"));
    const QString folder = PathOf(QStringLiteral("tracks"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString track = folder + QStringLiteral("/t.rcd");
    const struct
    {
        const char* What;
        QString To;
    } cases[] = {
        {"replace", track},
        {"create", folder + QStringLiteral("/new.rcd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(track, TrackImage(20000, 70, FileBlock));
        QFile::remove(log);
        QProcess save;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PLUMBRIGHT_SYNC_LOG));
        environment.insert(QStringLiteral("PLUMBRIGHT_SYNC_LOG"), log);
        // Under the sanitizers their runtime would otherwise insist on
        // coming first.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":verify_asan_link_order=0"));
        save.setProcessEnvironment(environment);
        save.start(QStringLiteral(PLUMBRIGHT_SAVE_AND_RETURN), {log, track, c.To});
        ASSERT_TRUE(save.waitForFinished(60000));
        ASSERT_EQ(save.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(save.exitCode(), 0) << save.readAllStandardError().toStdString();

        const std::vector<Event> events = Events(log);
        ASSERT_FALSE(events.empty()) << "the preloaded library saw nothing";
        const unsigned long long newFile = LinkStatus(c.To).st_ino;
        const unsigned long long folderInode = LinkStatus(folder).st_ino;
        const QString name = QFileInfo(c.To).fileName();
        const auto find = [&](std::size_t from, std::size_t to, auto matches) {
            for (std::size_t i = from; i < to; ++i)
                if (matches(events[i]))
                    return static_cast<int>(i);
            return -1;
        };
        const int renamed = find(0, events.size(), [&](const Event& e) {
            return e.What == QLatin1String("rename") && e.Inode == newFile && e.Name == name;
        });
        ASSERT_GE(renamed, 0) << "no rename put the new file at " << name.toStdString();
        EXPECT_GE(find(0, static_cast<std::size_t>(renamed),
                       [&](const Event& e) {
                           return (e.What == QLatin1String("fdatasync") ||
                                   e.What == QLatin1String("fsync")) &&
                                  e.Inode == newFile;
                       }),
                  0)
            << "the new file was not synced before its rename";
        const int returned = find(
            0, events.size(), [](const Event& e) { return e.What == QLatin1String("returned"); });
        ASSERT_GT(returned, renamed) << "the save did not return after its rename";
        EXPECT_GE(find(static_cast<std::size_t>(renamed) + 1, static_cast<std::size_t>(returned),
                       [&](const Event& e) {
                           return e.What == QLatin1String("fsync") && e.Inode == folderInode;
                       }),
                  0)
            << "the folder was not synced after the rename, before the save returned";
    }
}

} // namespace
} // namespace fixture
