// A save writes only the file the name reached when the user chose it: links
// planted at the name or in the path by another user after Open are changes
// of place, whatever the file they lead to holds.
#include "DiskWrites.h"
#include "PosixFixture.h"
#include "TrackFileFixture.h"
#include "posix/Calls.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

namespace fixture {
namespace {

QString RealPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

class SavePlacePosixTest : public TrackFileFixture
{};

enum class Attack
{
    NameToLink,    // the name becomes a link to the other file
    FolderToLink,  // the folder of the path becomes a link to another
    LinkRetargeted // the user's own link now leads to the other file
};

TEST_F(SavePlacePosixTest, ANameThatLeadsElsewhereSinceItWasChosenIsNeverWritten)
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
TEST_F(SavePlacePosixTest, TheSamePlaceIsNoChangeOfPlace)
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
TEST_F(SavePlacePosixTest, APathThatChangesDuringTheSaveWritesOnlyTheFileMeant)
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
        const QString message = MessageOf<platform::Error>([&] {
            const DiskWrites swapping([&] {
                ::rename(Native(folder).constData(), Native(away).constData());
                ::symlink("planted", Native(folder).constData());
            });
            document.TrackStream.SaveToFile(track, nullptr, &*route);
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

// The folder is replaced by another real folder holding a file of the same
// bytes under the same name: the path reads as before, but the folder is
// another one. Each row changes one part of the route.
TEST_F(SavePlacePosixTest, AFolderReplacedByAnotherRealFolderIsAChangeOfPlace)
{
    const QByteArray loaded = TrackImage(3000, 75, FileBlock);
    const QString tracks = PathOf(QStringLiteral("tracks"));
    const QString away = PathOf(QStringLiteral("tracks.away"));
    const QString links = PathOf(QStringLiteral("links"));
    const struct
    {
        const char* What;
        QString Opened;
    } cases[] = {
        // The folder that holds the name.
        {"the track's folder", tracks + QStringLiteral("/t.rcd")},
        // Only the folder that the user's link leads into.
        {"the folder the user's link leads into", links + QStringLiteral("/t.rcd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const QString& folder : {tracks, away, links})
            QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(tracks));
        ASSERT_TRUE(QDir().mkdir(links));
        WriteFile(tracks + QStringLiteral("/t.rcd"), loaded);
        ASSERT_EQ(
            ::symlink("../tracks/t.rcd", Native(links + QStringLiteral("/t.rcd")).constData()), 0);
        TrackDocument document;
        LoadTrack(document, c.Opened);
        ReadColorBlock(document);
        document.SpineColor = 0x8090A0;
        WriteColorBlock(document);
        ASSERT_EQ(::rename(Native(tracks).constData(), Native(away).constData()), 0);
        ASSERT_TRUE(QDir().mkdir(tracks));
        WriteFile(tracks + QStringLiteral("/t.rcd"), loaded);

        const QString message =
            MessageOf<platform::PlaceChangedError>([&] { SaveTrack(document, c.Opened); });
        EXPECT_NE(message, QStringLiteral("no error"));
        EXPECT_FALSE(message.startsWith(QStringLiteral("unexpected error")))
            << message.toStdString();
        EXPECT_SAME_BYTES(ReadFile(tracks + QStringLiteral("/t.rcd")), loaded);
        EXPECT_SAME_BYTES(ReadFile(away + QStringLiteral("/t.rcd")), loaded);
        EXPECT_EQ(Entries(tracks), QStringList({"t.rcd"}));
        EXPECT_EQ(Entries(away), QStringList({"t.rcd"}));
    }
}

// Another program puts at the name a hard link to another file with the
// same bytes: that is no change to ask about, but the file is another one.
// Written over in place, its other name would change too; it is replaced.
TEST_F(SavePlacePosixTest, AnotherFileAtTheNameIsNeverWrittenInPlace)
{
    const QByteArray loaded = TrackImage(3000, 74, FileBlock);
    const QString track = PathOf(QStringLiteral("t.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("elsewhere"))));
    const QString other = PathOf(QStringLiteral("elsewhere/other.rcd"));
    const struct
    {
        const char* What;
        QString Opened;
    } cases[] = {{"the name itself", track}, {"through the user's link", link}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(track);
        QFile::remove(other);
        QFile::remove(link);
        WriteFile(track, loaded);
        WriteFile(other, loaded);
        ASSERT_EQ(::symlink("t.rcd", Native(link).constData()), 0);
        TrackDocument document;
        LoadTrack(document, c.Opened);
        ReadColorBlock(document);
        document.RailColor = 0x607080;
        WriteColorBlock(document);
        ASSERT_EQ(::unlink(Native(track).constData()), 0);
        ASSERT_EQ(::link(Native(other).constData(), Native(track).constData()), 0);

        EXPECT_EQ(MessageOf<platform::Error>([&] { SaveTrack(document, c.Opened); }),
                  QStringLiteral("no error"));
        EXPECT_SAME_BYTES(ReadFile(track), Image(document));
        EXPECT_SAME_BYTES(ReadFile(other), loaded);
        EXPECT_EQ(LinkStatus(other).st_nlink, 1u);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(Entries(dir.path()), QStringList({"elsewhere", "link.rcd", "t.rcd"}));
    }
}

// Another program that does one thing over and over, as `user`, until the
// test has done what it does meanwhile.
class Looping
{
public:
    Looping(const SecondUser& user, const std::function<void()>& step)
    {
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.Gid) != 0 || ::setuid(user.Uid) != 0)
                ::_exit(91);
            for (;;)
                step();
        }
    }
    ~Looping()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Looping(const Looping&) = delete;
    Looping& operator=(const Looping&) = delete;
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Names a walk of its own must take as the kernel does: a folder named like
// "..", names with spaces, dashes, a new line or bytes that are no UTF-8, and
// links whose text has "./", "//" and "..". Each is the place it was, and the
// path shown is the one the kernel would give.
TEST_F(SavePlacePosixTest, OddNamesAreWalkedAsTheKernelWalksThem)
{
    const QByteArray image = TrackImage(1000, 90, FileBlock);
    const QByteArray root = Native(dir.path());
    const struct
    {
        const char* What;
        QByteArray Folder; // made, under the test's folder
        QByteArray Link;   // a link at "link" to this, when given
        QByteArray Opened; // the path opened, under the test's folder
    } cases[] = {
        {"a folder named ..x", "..x", {}, "..x/t.rcd"},
        {"a folder named ...", "...", {}, ".../t.rcd"},
        {"spaces and a dash", " -a b ", {}, " -a b /t.rcd"},
        {"a new line", "a\nb", {}, "a\nb/t.rcd"},
        {"bytes that are no UTF-8", "\xff\xfe", {}, "\xff\xfe/t.rcd"},
        {"dots and slashes in the path", "p/q", {}, "p/./q//t.rcd"},
        {"up and down in the path", "p/q", {}, "p/q/../q/t.rcd"},
        {"a link with dots and slashes", "p/q", ".//p/./q/", "link/t.rcd"},
        {"a link up and down", "p/q", "p/q/../../p/q", "link/t.rcd"},
        {"a link to an absolute path", "p/q", root + "/p//q", "link/t.rcd"},
        {"a link to a link", "p/q", "link2", "link/t.rcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        const QString folder = dir.path() + QLatin1Char('/') + QFile::decodeName(c.Folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!c.Link.isEmpty()) {
            const QByteArray link = root + "/link";
            if (c.Link == "link2") {
                ASSERT_EQ(::symlink("p/q", (root + "/link2").constData()), 0);
            }
            ASSERT_EQ(::symlink(c.Link.constData(), link.constData()), 0);
        }
        const QString track = folder + QStringLiteral("/t.rcd");
        WriteFile(track, image);
        const QString opened = dir.path() + QLatin1Char('/') + QFile::decodeName(c.Opened);
        TrackDocument document;
        LoadTrack(document, opened);
        ReadColorBlock(document);
        ASSERT_TRUE(document.CurrentFileRoute);
        EXPECT_EQ(document.CurrentFileRoute->Target, RealPath(track));
        const auto now = platform::RouteOf(opened);
        ASSERT_TRUE(now);
        EXPECT_TRUE(now->SamePlace(*document.CurrentFileRoute));
        document.SpineColor = 0x0A0B0C;
        WriteColorBlock(document);
        EXPECT_EQ(MessageOf<platform::Error>([&] { SaveTrack(document, opened); }),
                  QStringLiteral("no error"));
        EXPECT_SAME_BYTES(ReadFile(track), Image(document));
        EXPECT_EQ(Entries(folder), QStringList({"t.rcd"}));
    }
}

// Whose links are followed: the user's own, root's, and another user's only
// to what that user owns; in any folder, at the name and in the path, for
// Open and Save alike, as root and as an ordinary user.
TEST_F(SavePlacePosixTest, AnotherUsersLinkIsFollowedOnlyToWhatItsOwnerOwns)
{
    const auto other = UnusedUser();
    const auto user = UnusedUser(55321);
    if (!other || !user)
        GTEST_SKIP() << "links of other users need root to plant";
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0755), 0);
    const QString theirs = PathOf(QStringLiteral("theirs"));
    const QString rootOnly = PathOf(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkdir(theirs));
    ASSERT_TRUE(QDir().mkdir(rootOnly));
    Own(theirs, other->Uid, other->Gid, 0755);
    const QString rootFile = rootOnly + QStringLiteral("/passwd.rcd");
    const QByteArray rootBytes = TrackImage(2000, 80, FileBlock);
    WriteFile(rootFile, rootBytes);
    const QString theirFile = theirs + QStringLiteral("/own.rcd");
    const QString theirNotes = theirs + QStringLiteral("/notes.txt");
    const QString theirFolder = theirs + QStringLiteral("/folder");
    const QByteArray theirBytes = TrackImage(2000, 81, FileBlock);
    WriteFile(theirFile, theirBytes);
    WriteFile(theirNotes, theirBytes);
    ASSERT_TRUE(QDir().mkdir(theirFolder));
    WriteFile(theirFolder + QStringLiteral("/t.rcd"), theirBytes);
    WriteFile(rootOnly + QStringLiteral("/t.rcd"), rootBytes);
    for (const QString& path : {theirFile, theirNotes, theirFolder + QStringLiteral("/t.rcd")})
        Own(path, other->Uid, other->Gid, 0644);
    Own(theirFolder, other->Uid, other->Gid, 0755);
    const QString refusal = QStringLiteral("%1 is another user's link to what is not theirs");
    const struct
    {
        const char* What;
        QString Name;     // opened and saved under
        QByteArray Link;  // planted at Name, or at the folder of the path
        bool LinksFolder; // the link is the folder of the path
        bool Theirs;      // the link is the other user's, not root's
        QString LeadsTo;  // the file that may be written; empty: none
        QString Reason;   // why not, after "Cannot open/create file <name>: "
    } cases[] = {
        {"their link to root's file",
         theirs + "/evil.rcd",
         Native(rootFile),
         false,
         true,
         {},
         refusal.arg(theirs + "/evil.rcd")},
        {"their link to their own track",
         theirs + "/mine.rcd",
         "own.rcd",
         false,
         true,
         theirFile,
         {}},
        {"root's link to root's file",
         theirs + "/roots.rcd",
         Native(rootFile),
         false,
         false,
         rootFile,
         {}},
        {"their link to their file not named as a track",
         theirs + "/notes.rcd",
         "notes.txt",
         false,
         true,
         {},
         QStringLiteral("it leads to %1, which is not named as a track").arg(theirNotes)},
        {"their folder link to root's folder",
         theirs + "/up/t.rcd",
         Native(rootOnly),
         true,
         true,
         {},
         refusal.arg(theirs + "/up")},
        {"their folder link to their own folder",
         theirs + "/down/t.rcd",
         "folder",
         true,
         true,
         theirFolder + "/t.rcd",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString at = c.LinksFolder ? QFileInfo(c.Name).absolutePath() : c.Name;
        ASSERT_EQ(::symlink(c.Link.constData(), Native(at).constData()), 0);
        if (c.Theirs) {
            ASSERT_EQ(::lchown(Native(at).constData(), other->Uid, other->Gid), 0);
        }
        const QByteArray before = c.LeadsTo.isEmpty() ? QByteArray() : ReadFile(c.LeadsTo);
        TrackDocument document;
        const QString opened = MessageOf<platform::Error>([&] { LoadTrack(document, c.Name); });
        TrackDocument fresh;
        const QByteArray image = TrackImage(2000, 82, FileBlock);
        fresh.TrackStream.Write(image.constData(), image.size());
        const QString saved = MessageOf<platform::Error>([&] { SaveTrack(fresh, c.Name); });
        if (c.LeadsTo.isEmpty()) {
            EXPECT_EQ(opened, QStringLiteral("Cannot open file %1: %2").arg(c.Name, c.Reason));
            EXPECT_EQ(saved, QStringLiteral("Cannot create file %1: %2").arg(c.Name, c.Reason));
        } else {
            EXPECT_EQ(opened, QStringLiteral("no error"));
            EXPECT_SAME_BYTES(Image(document), before);
            EXPECT_EQ(saved, QStringLiteral("no error"));
            EXPECT_SAME_BYTES(ReadFile(c.LeadsTo), image);
            WriteFile(c.LeadsTo, before);
        }
        EXPECT_SAME_BYTES(ReadFile(rootFile), rootBytes);
        EXPECT_SAME_BYTES(ReadFile(rootOnly + QStringLiteral("/t.rcd")), rootBytes);
        EXPECT_EQ(Entries(rootOnly), QStringList({"passwd.rcd", "t.rcd"}));
        EXPECT_EQ(LinkStatus(theirFile).st_uid, other->Uid);
    }

    // An ordinary user and another in a folder they share through its group:
    // the other swaps the user's tracks for links to the user's own files.
    const QString shared = PathOf(QStringLiteral("shared"));
    const QString home = PathOf(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_TRUE(QDir().mkdir(home));
    Own(shared, user->Uid, other->Gid, 02775);
    Own(home, user->Uid, user->Gid, 0755);
    constexpr int Tracks = 20;
    for (int i = 0; i < Tracks; ++i) {
        const QString track = shared + QStringLiteral("/t%1.rcd").arg(i);
        const QString kept = home + QStringLiteral("/k%1.rcd").arg(i);
        WriteFile(track, TrackImage(1000, 83, FileBlock));
        WriteFile(kept, TrackImage(1000, 84, FileBlock));
        Own(track, user->Uid, other->Gid, 0664);
        Own(kept, user->Uid, user->Gid, 0644);
    }
    // The user opens every track; the other then swaps each for a link to
    // the user's own file (root plants them as that user); the user saves
    // and opens each again. The code is how many of those went through a
    // link, or 100 when one was refused for another reason.
    std::array<int, 2> opened = {-1, -1};
    std::array<int, 2> planted = {-1, -1};
    ASSERT_EQ(::pipe(opened.data()), 0);
    ASSERT_EQ(::pipe(planted.data()), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user->Gid) != 0 || ::setuid(user->Uid) != 0)
            ::_exit(91);
        std::vector<TrackDocument> documents(Tracks);
        for (int i = 0; i < Tracks; ++i) {
            LoadTrack(documents[i], shared + QStringLiteral("/t%1.rcd").arg(i));
            ReadColorBlock(documents[i]);
            documents[i].RailColor = 0xFF0000;
            WriteColorBlock(documents[i]);
        }
        char go = 0;
        if (::write(opened[1], "o", 1) != 1 || ::read(planted[0], &go, 1) != 1)
            ::_exit(92);
        int wrote = 0;
        for (int i = 0; i < Tracks; ++i) {
            const QString track = shared + QStringLiteral("/t%1.rcd").arg(i);
            try {
                SaveTrack(documents[i], track);
                ++wrote;
            } catch (const platform::FileCreateError& error) {
                if (!error.Message().endsWith(
                        QStringLiteral("is another user's link to what is not theirs")))
                    ::_exit(100);
            } catch (const platform::Error&) {
                ::_exit(100);
            }
            try {
                TrackDocument again;
                LoadTrack(again, track);
                ++wrote;
            } catch (const platform::FileOpenError&) {
            }
        }
        ::_exit(wrote);
    }
    ASSERT_GT(child, 0);
    char ready = 0;
    ASSERT_EQ(::read(opened[0], &ready, 1), 1);
    for (int i = 0; i < Tracks; ++i) {
        const QByteArray track = Native(shared + QStringLiteral("/t%1.rcd").arg(i));
        ASSERT_EQ(::unlink(track.constData()), 0);
        ASSERT_EQ(::symlink(Native(home + QStringLiteral("/k%1.rcd").arg(i)).constData(),
                            track.constData()),
                  0);
        ASSERT_EQ(::lchown(track.constData(), other->Uid, other->Gid), 0);
    }
    ASSERT_EQ(::write(planted[1], "p", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const int fd : {opened[0], opened[1], planted[0], planted[1]})
        ::close(fd);
    const int wroteThrough = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_EQ(wroteThrough, 0) << "saves or opens through the other user's links";
    for (int i = 0; i < Tracks; ++i)
        EXPECT_SAME_BYTES(ReadFile(home + QStringLiteral("/k%1.rcd").arg(i)),
                          TrackImage(1000, 84, FileBlock));
}

// The other user swaps the name between a track of theirs and a link to
// root's file as fast as they can, while root opens and saves it again and
// again, as a command run over it would.
TEST_F(SavePlacePosixTest, ANameSwappedForALinkInALoopNeverLeadsRootsSaveElsewhere)
{
    const auto other = UnusedUser();
    if (!other)
        GTEST_SKIP() << "another user's loop needs root to start";
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0755), 0);
    const QString theirs = PathOf(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkdir(theirs));
    Own(theirs, other->Uid, other->Gid, 0755);
    const QString rootFile = PathOf(QStringLiteral("root.rcd"));
    const QByteArray rootBytes = TrackImage(3000, 85, FileBlock);
    WriteFile(rootFile, rootBytes);
    const QString name = theirs + QStringLiteral("/evil.rcd");
    const QByteArray theirBytes = TrackImage(3000, 86, FileBlock);
    WriteFile(name, theirBytes);
    Own(name, other->Uid, other->Gid, 0644);
    const QByteArray link = Native(theirs + QStringLiteral("/link"));
    const QByteArray file = Native(theirs + QStringLiteral("/file"));
    const QByteArray target = Native(name);
    const QByteArray rootTarget = Native(rootFile);
    // The name is a track of theirs about half the time, and a link the rest.
    const Looping swapping(*other, [&] {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            static_cast<void>(::write(fd, theirBytes.constData(), theirBytes.size()));
            ::close(fd);
        }
        ::symlink(rootTarget.constData(), link.constData());
        ::rename(link.constData(), target.constData());
        for (int i = 0; i < 20; ++i) {
            struct stat status = {};
            ::lstat(target.constData(), &status);
        }
        ::rename(file.constData(), target.constData());
    });
    ASSERT_TRUE(swapping.Running());
    constexpr int Runs = 100;
    int saved = 0;
    int wroteRoots = 0;
    for (int run = 0; run < Runs; ++run) {
        try {
            TrackDocument document;
            LoadTrack(document, name);
            ReadColorBlock(document);
            document.RailColor = 0xFF0000;
            WriteColorBlock(document);
            SaveTrack(document, name);
            ++saved;
        } catch (const platform::Error&) {
        }
        if (ReadFile(rootFile) != rootBytes) {
            ++wroteRoots;
            WriteFile(rootFile, rootBytes);
        }
    }
    std::printf("%d of %d runs saved the other user's track, %d wrote root's file\n", saved, Runs,
                wroteRoots);
    EXPECT_EQ(wroteRoots, 0);
    EXPECT_EQ(LinkStatus(rootFile).st_nlink, 1u);
}

// The other user swaps the folder of the path with their link, by one rename
// that exchanges the two, over and over, while the user saves the track
// opened there. The user agrees where the question names the path they
// opened, and to a version changed meanwhile: nothing is written outside
// that track, since a path shown is the one the save holds.
TEST_F(SavePlacePosixTest, AFolderSwappedInALoopNeverTakesTheSaveElsewhere)
{
    const auto other = UnusedUser();
    if (!other)
        GTEST_SKIP() << "another user's loop needs root to start";
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0755), 0);
    const QString shared = PathOf(QStringLiteral("S"));
    const QString folder = shared + QStringLiteral("/d");
    const QString home = PathOf(QStringLiteral("home"));
    const QString theirs = PathOf(QStringLiteral("theirs"));
    for (const QString& path : {shared, folder, home, theirs})
        ASSERT_TRUE(QDir().mkdir(path));
    Own(shared, ::geteuid(), other->Gid, 02775);
    Own(theirs, other->Uid, other->Gid, 0755);
    const QByteArray old = TrackImage(4000, 87, FileBlock);
    const QString track = folder + QStringLiteral("/t.rcd");
    WriteFile(track, old);
    // The user's own copy at home, and the other user's, each at the name.
    WriteFile(home + QStringLiteral("/t.rcd"), old);
    WriteFile(theirs + QStringLiteral("/t.rcd"), old);
    Own(theirs + QStringLiteral("/t.rcd"), other->Uid, other->Gid, 0644);
    const struct
    {
        const char* What;
        QString LinkTo;
    } cases[] = {{"with a link to the user's home", home},
                 {"with a link to their own folder", theirs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray swapped = Native(shared + QStringLiteral("/x"));
        ::unlink(swapped.constData());
        ASSERT_EQ(
            InChild(other,
                    [&] { return ::symlink(Native(c.LinkTo).constData(), swapped.constData()); }),
            0);
        TrackDocument document;
        LoadTrack(document, track);
        ReadColorBlock(document);
        const auto route = document.CurrentFileRoute;
        const QByteArray from = Native(folder);
        int saved = 0;
        int refused = 0;
        int outside = 0;
        constexpr int Saves = 190;
        {
            const Looping exchanging(*other, [&] {
                ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, swapped.constData(),
                          RENAME_EXCHANGE);
            });
            ASSERT_TRUE(exchanging.Running());
            for (int i = 0; i < Saves; ++i) {
                document.RailColor = static_cast<TColor>(0x010000 * (i % 200));
                WriteColorBlock(document);
                std::optional<platform::FileRoute> agreedRoute = route;
                std::optional<platform::FileStamp> agreedStamp;
                for (int asked = 0; asked < 3; ++asked) {
                    try {
                        SaveTrack(document, track, agreedStamp, agreedRoute);
                        ++saved;
                        break;
                    } catch (const platform::PlaceChangedError& error) {
                        if (error.Now().Target != track) {
                            ++refused;
                            break;
                        }
                        agreedRoute = error.Now();
                    } catch (const platform::FileChangedError&) {
                        agreedStamp = platform::StampOf(track);
                    } catch (const platform::Error&) {
                        ++refused;
                        break;
                    }
                }
                // Written outside: the copies of the track at home and in
                // the other user's folder, or anything made beside them.
                for (const QString& place : {home, theirs}) {
                    const QString copy = place + QStringLiteral("/t.rcd");
                    if (ReadFile(copy) != old || Entries(place) != QStringList({"t.rcd"})) {
                        ++outside;
                        for (const QString& entry : Entries(place))
                            QFile::remove(place + QLatin1Char('/') + entry);
                        WriteFile(copy, old);
                        Own(copy, place == theirs ? other->Uid : ::geteuid(),
                            place == theirs ? other->Gid : ::getegid(), 0644);
                    }
                }
            }
        }
        // Put back where the loop left it.
        if (QFileInfo(folder).isSymLink()) {
            ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD,
                                swapped.constData(), RENAME_EXCHANGE),
                      0);
        }
        std::printf("%s: %d of %d saves wrote the track, %d refused or asked; %d wrote outside\n",
                    c.What, saved, Saves, refused, outside);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(Entries(folder), QStringList({"t.rcd"}));
        if (saved > 0) {
            TrackDocument last;
            LoadTrack(last, track);
            EXPECT_EQ(last.TrackStream.Size(), old.size());
        }
    }
}

// The folder is exchanged with a link for the moment its path is opened, and
// put back right after: the path shown is still the one by which the folder
// held was reached, so a user who agrees to the path they know writes there.
TEST_F(SavePlacePosixTest, ThePathShownIsTheOneThatReachedTheFolderHeld)
{
    const QString folder = PathOf(QStringLiteral("d"));
    const QString planted = PathOf(QStringLiteral("planted"));
    const QString link = PathOf(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QDir().mkdir(planted));
    ASSERT_EQ(::symlink("planted", Native(link).constData()), 0);
    const QByteArray old = TrackImage(2000, 89, FileBlock);
    const QString track = folder + QStringLiteral("/t.rcd");
    WriteFile(track, old);
    WriteFile(planted + QStringLiteral("/t.rcd"), old);
    const auto exchange = [&] {
        return ::syscall(SYS_renameat2, AT_FDCWD, Native(folder).constData(), AT_FDCWD,
                         Native(link).constData(), RENAME_EXCHANGE) == 0;
    };
    TrackDocument document;
    LoadTrack(document, track);
    ReadColorBlock(document);
    document.RailColor = 0x405060;
    WriteColorBlock(document);
    // The first open of anything by a path that ends at the folder.
    platform::PosixCalls calls = platform::PosixCalls::System();
    bool swapped = false;
    const auto around = [&](const char* name, const std::function<int()>& open) {
        const bool now = !swapped && QByteArray(name).endsWith("/d");
        if (now)
            swapped = exchange();
        const int fd = open();
        if (now)
            exchange();
        return fd;
    };
    calls.openat = [&, real = calls.openat](int at, const char* name, int flags, mode_t mode) {
        return around(name, [&] { return real(at, name, flags, mode); });
    };
    calls.openat2 = [&, real = calls.openat2](int at, const char* name, int flags) {
        return around(name, [&] { return real(at, name, flags); });
    };
    std::optional<platform::FileRoute> now;
    QString message;
    {
        const platform::PosixCallsOverride use(calls);
        now = platform::RouteOf(track);
        swapped = false;
        message = MessageOf<platform::Error>([&] { SaveTrack(document, track); });
    }
    ASSERT_TRUE(now);
    const auto idOf = [](const QString& path) {
        const struct stat status = LinkStatus(path);
        return platform::FolderId{static_cast<std::uint64_t>(status.st_dev),
                                  static_cast<std::uint64_t>(status.st_ino)};
    };
    if (now->Folder == idOf(planted)) {
        EXPECT_EQ(now->Target, RealPath(planted + QStringLiteral("/t.rcd")));
    } else {
        EXPECT_EQ(now->Folder, idOf(folder));
    }
    if (now->Target == track) {
        EXPECT_EQ(now->Folder, idOf(folder)) << "the path the user knows, another folder";
    }
    // Saved under the path the user knows, it went into the folder they know.
    EXPECT_SAME_BYTES(ReadFile(planted + QStringLiteral("/t.rcd")), old);
    EXPECT_EQ(Entries(planted), QStringList({"t.rcd"}));
    if (message == QStringLiteral("no error")) {
        EXPECT_SAME_BYTES(ReadFile(track), Image(document));
    } else {
        EXPECT_SAME_BYTES(ReadFile(track), old);
    }
}

// A file system mounted over the folder after Open is another place, even
// one that numbers nothing and shows the same path: the save writes nothing
// into it and asks.
TEST_F(SavePlacePosixTest, AFileSystemMountedOverTheFolderIsAnotherPlace)
{
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "FUSE mounts need root and /dev/fuse";
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bindfs is not installed (scripts/install-deps test installs it)";
    const QString folder = PathOf(QStringLiteral("M/d"));
    const QString other = PathOf(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(other));
    const QByteArray old = TrackImage(3000, 88, FileBlock);
    const QString track = folder + QStringLiteral("/t.rcd");
    WriteFile(track, old);
    WriteFile(other + QStringLiteral("/t.rcd"), old);
    const struct
    {
        const char* What;
        bool OpenedOnFuse; // the folder opened is itself served by FUSE
    } cases[] = {{"over a folder of the disk", false}, {"over a folder FUSE serves", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString base = PathOf(QStringLiteral("base"));
        QString opened = track;
        std::optional<QString> lower;
        if (c.OpenedOnFuse) {
            ASSERT_TRUE(QDir().mkpath(base));
            if (std::system(QStringLiteral("bindfs '%1' '%2'")
                                .arg(PathOf("M"), base)
                                .toLocal8Bit()
                                .constData()) != 0)
                GTEST_SKIP() << "bindfs could not mount here";
            lower = base;
            opened = base + QStringLiteral("/d/t.rcd");
        }
        const auto unmountLower = qScopeGuard([&] {
            if (lower)
                std::system(
                    QStringLiteral("fusermount3 -u '%1'").arg(*lower).toLocal8Bit().constData());
        });
        TrackDocument document;
        LoadTrack(document, opened);
        ReadColorBlock(document);
        document.RailColor = 0x102030;
        WriteColorBlock(document);
        const QString over = QFileInfo(opened).absolutePath();
        if (std::system(QStringLiteral("bindfs -o nonempty '%1' '%2'")
                            .arg(other, over)
                            .toLocal8Bit()
                            .constData()) != 0)
            GTEST_SKIP() << "bindfs could not mount here";
        {
            const auto unmount = qScopeGuard([&] {
                std::system(
                    QStringLiteral("fusermount3 -u '%1'").arg(over).toLocal8Bit().constData());
            });
            const auto now = platform::RouteOf(opened);
            ASSERT_TRUE(now);
            EXPECT_EQ(now->Target, document.CurrentFileRoute->Target) << "the same path";
            EXPECT_FALSE(now->SamePlace(*document.CurrentFileRoute));
            EXPECT_EQ(MessageOf<platform::PlaceChangedError>([&] { SaveTrack(document, opened); }),
                      QStringLiteral("%1 now leads to %2").arg(opened, now->Target));
            EXPECT_SAME_BYTES(ReadFile(opened), old) << "written in the mounted file system";
        }
        EXPECT_SAME_BYTES(ReadFile(other + QStringLiteral("/t.rcd")), old);
        EXPECT_SAME_BYTES(ReadFile(track), old);
        EXPECT_EQ(Entries(other), QStringList({"t.rcd"}));
        EXPECT_EQ(Entries(folder), QStringList({"t.rcd"}));
    }
}

// Each part of a place alone makes another place: the volume and the kind of
// file system even where numbers are not kept, and the keeping itself.
TEST(FileRouteTest, EachPartOfAPlaceAloneIsAChange)
{
    platform::FileRoute base;
    base.Folder = {1, 2};
    base.TargetFolder = {1, 3};
    base.TargetName = QStringLiteral("t.rcd");
    base.Target = QStringLiteral("/m/t.rcd");
    base.FolderSystem = 0x65735546;
    base.TargetSystem = 0x65735546;
    const struct
    {
        const char* What;
        bool NumbersKept;
        std::function<void(platform::FileRoute&)> Change;
        bool Same;
    } cases[] = {
        {"nothing", true, [](platform::FileRoute&) {}, true},
        {"the folder's number", true, [](platform::FileRoute& r) { r.Folder.Index = 9; }, false},
        {"the folder's number, not kept", false, [](platform::FileRoute& r) { r.Folder.Index = 9; },
         true},
        {"the folder's volume, not kept", false,
         [](platform::FileRoute& r) { r.Folder.Volume = 9; }, false},
        {"the target folder's volume, not kept", false,
         [](platform::FileRoute& r) { r.TargetFolder.Volume = 9; }, false},
        {"the kind of file system, not kept", false,
         [](platform::FileRoute& r) { r.TargetSystem = 0xEF53; }, false},
        {"the folder's kind of file system", true,
         [](platform::FileRoute& r) { r.FolderSystem = 0xEF53; }, false},
        {"numbers kept now", false, [](platform::FileRoute& r) { r.NumbersKept = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        platform::FileRoute before = base;
        before.NumbersKept = c.NumbersKept;
        platform::FileRoute now = before;
        c.Change(now);
        EXPECT_EQ(now.SamePlace(before), c.Same);
        EXPECT_EQ(before.SamePlace(now), c.Same);
    }
}

} // namespace
} // namespace fixture
