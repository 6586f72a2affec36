// A save writes only the file the name reached when the user chose it: links
// planted at the name or in the path by another user after Open are changes
// of place, whatever the file they lead to holds.
#include "FailingDevices.h"
#include "PosixFixture.h"
#include "TrackFileFixture.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <optional>

namespace fixture {
namespace {

QString RealPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

enum class Attack
{
    NameToLink,    // the name becomes a link to the other file
    FolderToLink,  // the folder of the path becomes a link to another
    LinkRetargeted // the user's own link now leads to the other file
};

TEST_F(TrackFileTest, ANameThatLeadsElsewhereSinceItWasChosenIsNeverWritten)
{
    // The attacker is a second user where the machine has one; otherwise the
    // test itself plants the links, which shows the same but for the owners.
    const auto attacker = UnusedUser();
    if (!attacker)
        std::printf("links planted by this user: a second user needs root\n");
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0755), 0);
    const QByteArray loaded = TrackImage(3000, 70, FileBlock);
    const struct
    {
        const char* What;
        // A folder the attacker may write: shared through its group, or their own.
        mode_t FolderMode;
        bool AttackersFolder;
        // The other file has the bytes of the one opened.
        bool SameBytes;
        Attack How;
    } cases[] = {
        {"group-shared folder, name made a link, same bytes", 02775, false, true,
         Attack::NameToLink},
        {"group-shared folder, name made a link, other bytes", 02775, false, false,
         Attack::NameToLink},
        {"attacker's folder, name made a link, same bytes", 0755, true, true, Attack::NameToLink},
        {"folder of the path made a link, same bytes", 0775, false, true, Attack::FolderToLink},
        {"user's link retargeted, same bytes", 02775, false, true, Attack::LinkRetargeted},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString root = PathOf(QStringLiteral("case%1").arg(++n));
        const QString shared = root + QStringLiteral("/shared");
        const QString mine = root + QStringLiteral("/mine");
        const QString planted = root + QStringLiteral("/planted");
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_TRUE(QDir().mkpath(mine));
        ASSERT_TRUE(QDir().mkpath(planted));
        const uid_t attackerUid = attacker ? attacker->Uid : ::geteuid();
        const gid_t attackerGid = attacker ? attacker->Gid : ::getegid();
        Own(root, ::geteuid(), attackerGid, 0775);
        Own(shared, c.AttackersFolder ? attackerUid : ::geteuid(), attackerGid, c.FolderMode);
        Own(planted, attackerUid, attackerGid, 0755);
        // The user's own other file, which the attacker may read but not write.
        const QString other = mine + QStringLiteral("/other.rcd");
        WriteFile(other, c.SameBytes ? loaded : TrackImage(3000, 71, FileBlock));
        const QByteArray otherBefore = ReadFile(other);
        const QString track = shared + QStringLiteral("/t.rcd");
        WriteFile(track, loaded);
        const QString link = shared + QStringLiteral("/link.rcd");
        if (c.How == Attack::LinkRetargeted) {
            ASSERT_EQ(::symlink("t.rcd", Native(link).constData()), 0);
        }
        const QString opened = c.How == Attack::LinkRetargeted ? link : track;
        WriteFile(planted + QStringLiteral("/t.rcd"), ReadFile(other));

        TrackDocument document;
        LoadTrack(document, opened);
        ReadColorBlock(document);
        document.RailColor = 0x203040;
        WriteColorBlock(document);

        const int attacked = InChild(attacker, [&] {
            const QByteArray name = Native(opened);
            switch (c.How) {
            case Attack::NameToLink:
                return ::rename(name.constData(), Native(shared + "/moved").constData()) == 0 &&
                               ::symlink(Native(other).constData(), name.constData()) == 0
                           ? 0
                           : 1;
            case Attack::FolderToLink:
                return ::rename(Native(shared).constData(),
                                Native(root + "/shared.away").constData()) == 0 &&
                               ::symlink("planted", Native(shared).constData()) == 0
                           ? 0
                           : 1;
            case Attack::LinkRetargeted:
                return ::unlink(name.constData()) == 0 &&
                               ::symlink(Native(other).constData(), name.constData()) == 0
                           ? 0
                           : 1;
            }
            return 1;
        });
        ASSERT_EQ(attacked, 0) << "the attacker could not plant the link";
        const QString leadsTo = RealPath(opened);

        // Another user's link at the name, to a file that is not theirs, is
        // never followed: not when asked, and not when agreed to.
        if (attacker && c.How != Attack::FolderToLink) {
            const QString refused =
                QStringLiteral("Cannot create file %1: %1 is another user's link to what is not "
                               "theirs")
                    .arg(opened);
            EXPECT_EQ(MessageOf<platform::FileCreateError>([&] { SaveTrack(document, opened); }),
                      refused);
            EXPECT_FALSE(platform::RouteOf(opened)) << "a route to ask about";
            EXPECT_EQ(MessageOf<platform::FileCreateError>([&] {
                          SaveTrack(document, opened, platform::StampOf(opened),
                                    document.CurrentFileRoute);
                      }),
                      refused);
            EXPECT_SAME_BYTES(ReadFile(other), otherBefore);
            EXPECT_EQ(Entries(mine), QStringList({"other.rcd"}));
            continue;
        }
        EXPECT_EQ(MessageOf<platform::PlaceChangedError>([&] { SaveTrack(document, opened); }),
                  opened + QStringLiteral(" now leads to ") + leadsTo);
        EXPECT_SAME_BYTES(ReadFile(other), otherBefore);
        EXPECT_SAME_BYTES(ReadFile(planted + QStringLiteral("/t.rcd")), otherBefore);
        EXPECT_EQ(Entries(mine), QStringList({"other.rcd"}));

        // Agreed to by the user, the place named is written; its other bytes
        // are a change of contents, agreed to as well.
        try {
            SaveTrack(document, opened, platform::StampOf(opened), platform::RouteOf(opened));
        } catch (const platform::Error& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_SAME_BYTES(ReadFile(leadsTo), Image(document));
    }
}

// The same file in the same place is no change of place, however it was
// reached and whatever happened to its number.
TEST_F(TrackFileTest, TheSamePlaceIsNoChangeOfPlace)
{
    const QByteArray loaded = TrackImage(3000, 72, FileBlock);
    const QString track = PathOf(QStringLiteral("t.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("real"))));
    const QString folderLink = PathOf(QStringLiteral("folder"));
    ASSERT_EQ(::symlink("real", Native(folderLink).constData()), 0);
    const QString throughFolder = folderLink + QStringLiteral("/t.rcd");
    const struct
    {
        const char* What;
        QString Opened;
        std::function<void()> Meanwhile;
    } cases[] = {
        {"untouched", track, [] {}},
        {"a copy of the same bytes put back", track,
         [&] {
             WriteFile(PathOf(QStringLiteral("copy")), loaded);
             ASSERT_EQ(::rename(Native(PathOf(QStringLiteral("copy"))).constData(),
                                Native(track).constData()),
                       0);
         }},
        {"through the user's own link, which still leads there", link, [] {}},
        {"through the user's own link, its file copied back", link,
         [&] {
             WriteFile(PathOf(QStringLiteral("copy")), loaded);
             ASSERT_EQ(::rename(Native(PathOf(QStringLiteral("copy"))).constData(),
                                Native(track).constData()),
                       0);
         }},
        {"through the user's link to a folder", throughFolder, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(link);
        WriteFile(track, loaded);
        WriteFile(PathOf(QStringLiteral("real/t.rcd")), loaded);
        ASSERT_EQ(::symlink("t.rcd", Native(link).constData()), 0);
        TrackDocument document;
        LoadTrack(document, c.Opened);
        ReadColorBlock(document);
        document.SpineColor = 0x405060;
        WriteColorBlock(document);
        c.Meanwhile();
        EXPECT_EQ(MessageOf<platform::Error>([&] { SaveTrack(document, c.Opened); }),
                  QStringLiteral("no error"));
        EXPECT_SAME_BYTES(ReadFile(c.Opened), Image(document));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

// The folder of the path is swapped for a link while the save writes: a
// replacement is not put in place but asked about; a write in place goes on
// into the file the user meant, which it holds open.
TEST_F(TrackFileTest, APathThatChangesDuringTheSaveWritesOnlyTheFileMeant)
{
    const QString folder = PathOf(QStringLiteral("tracks"));
    const QString away = PathOf(QStringLiteral("tracks.away"));
    const QString planted = PathOf(QStringLiteral("planted"));
    const QByteArray old = TrackImage(5000, 73, FileBlock);
    const struct
    {
        const char* What;
        bool HardLinked; // written in place
    } cases[] = {{"replaced", false}, {"in place", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const QString& path : {folder, away, planted})
            QDir(path).removeRecursively();
        QFile::remove(folder);
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(QDir().mkdir(planted));
        const QString track = folder + QStringLiteral("/t.rcd");
        WriteFile(track, old);
        WriteFile(planted + QStringLiteral("/t.rcd"), old);
        if (c.HardLinked) {
            ASSERT_EQ(::link(Native(track).constData(), Native(PathOf("other-name")).constData()),
                      0);
        }
        TrackDocument document;
        LoadTrack(document, track);
        ReadColorBlock(document);
        document.SupportColor = 0x506070;
        WriteColorBlock(document);
        const auto route = RouteFor(document, track);
        ASSERT_TRUE(route);
        std::optional<FailingWriteDevice> swapping;
        const QString message = MessageOf<platform::Error>([&] {
            document.TrackStream.SaveToFile(
                track, nullptr,
                [&](QIODevice& file) -> QIODevice& {
                    return swapping.emplace(file, [&] {
                        ::rename(Native(folder).constData(), Native(away).constData());
                        ::symlink("planted", Native(folder).constData());
                    });
                },
                &*route);
        });
        EXPECT_SAME_BYTES(ReadFile(planted + QStringLiteral("/t.rcd")), old);
        EXPECT_EQ(Entries(planted), QStringList({"t.rcd"}));
        EXPECT_EQ(Entries(away), QStringList({"t.rcd"}));
        if (c.HardLinked) {
            EXPECT_EQ(message, QStringLiteral("no error"));
            EXPECT_SAME_BYTES(ReadFile(away + QStringLiteral("/t.rcd")), Image(document));
        } else {
            EXPECT_EQ(message,
                      track + QStringLiteral(" now leads to ") + RealPath(planted + "/t.rcd"));
            EXPECT_SAME_BYTES(ReadFile(away + QStringLiteral("/t.rcd")), old);
        }
        QFile::remove(PathOf("other-name"));
    }
}

} // namespace
} // namespace fixture
