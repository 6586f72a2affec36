// A run over a pack of tracks where each fails in its own way, by a second
// user of the machine: each outcome as the window's Save has it.
#include "ConsoleCommand.h"
#include "ConsoleRun.h"
#include "QtPrinters.h"
#include "TrackFixture.h"
#include "posix/Calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace console {
namespace {

// A user and group that no account has.
std::optional<std::pair<uid_t, gid_t>> UnusedUser()
{
    // Giving files to other owners and taking on another user's ids both need root, so any other
    // user gets nullopt here and the tests skip.
    if (::geteuid() != 0)
        return std::nullopt;
    // One number has to be free as a user and as a group, since it serves as both. If all of 54321
    // to 54399 are taken, the tests skip as they do without root.
    for (uid_t id = 54321; id < 54400; ++id)
        if (!::getpwuid(id) && !::getgrgid(static_cast<gid_t>(id)))
            return std::pair{id, static_cast<gid_t>(id)};
    return std::nullopt;
}

// Takes a file or folder, not a link: lchown would change the link itself while chmod would follow
// it to its target. A failed ASSERT returns from this function only, so the calling test is marked
// failed but goes on.
void Own(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::lchown(native.constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(native.constData(), mode), 0) << path.toStdString();
}

// Status stays -1 when the pipe, the fork or the wait failed, a value no exit status can have, so
// a test comparing statuses fails rather than passing by chance.
struct ChildRun
{
    int Status = -1;
    QStringList Lines;
    QStringList Errors;
};

// Runs the command line in a forked child as the user, from the folder; what
// it printed comes back through a pipe, one "O " or "E " line each.
ChildRun RunAs(std::pair<uid_t, gid_t> user, const QString& folder, const QStringList& given,
               const platform::PosixCalls& calls = platform::PosixCalls::System())
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    // Text still in the stdio buffers would be copied into the child by the fork and could then
    // come out twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The child leaves by _exit and never returns into the test: its copy of the caller's
    // QTemporaryDir would otherwise remove the folder while the parent still needs it.
    if (child == 0) {
        ::close(pipe[0]);
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // The chdir comes last so that the folder is entered with the user's own rights. Status 91
        // marks a failure here, 92 a failed write to the pipe.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.second) != 0 ||
            ::setuid(user.first) != 0 || ::chdir(QFile::encodeName(folder).constData()) != 0)
            ::_exit(91);
        const auto send = [&](const char* kind, const QString& line) {
            const QByteArray bytes = kind + line.toUtf8() + '\n';
            if (::write(pipe[1], bytes.constData(), static_cast<std::size_t>(bytes.size())) !=
                bytes.size())
                ::_exit(92);
        };
        QList<platform::TArgument> arguments;
        for (const QString& argument : given)
            arguments.append(platform::TArgument(argument));
        // Put in place after the fork, so it acts in the child's memory alone and the parent's own
        // file calls stay as they were.
        const platform::SystemCalls<platform::PosixCalls>::Override through(calls);
        const int status =
            RunConsoleCommand(arguments, {[&](const QString& line) -> std::optional<QString> {
                                              send("O ", line);
                                              return std::nullopt;
                                          },
                                          [&](const QString& line) { send("E ", line); }});
        ::_exit(status);
    }
    ::close(pipe[1]);
    // The parent's copy of the write end is closed by now. Were it open, read would wait forever,
    // as the end of a pipe is reported only once no writer is left.
    QByteArray printed;
    char buffer[4096];
    // Reads to the end before waiting for the child. A pipe holds a limited amount, so a child
    // with more to print would block while the parent waited for it.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, n);
    ::close(pipe[0]);
    ChildRun run;
    int status = 0;
    // A failed fork is tested first because waitpid given -1 would wait for any child at all.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return run;
    // Death by a signal is given as a shell gives it: signal 11 becomes 139.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The empty piece after the last newline has neither mark and is dropped; mid(2) takes the
    // mark and its space off the others.
    for (const QByteArray& line : printed.split('\n')) {
        if (line.startsWith("O "))
            run.Lines.append(QString::fromUtf8(line.mid(2)));
        else if (line.startsWith("E "))
            run.Errors.append(QString::fromUtf8(line.mid(2)));
    }
    return run;
}

// Needs root to hand out the files, then runs the command as the second user. The failing tracks
// stand before and between the good ones, so the test also shows that one failure does not end the
// run.
TEST(ConsoleFolderTest, EachTrackOfAPackIsSavedOrReportedAsTheWindowsSaveHasIt)
{
    const auto user = UnusedUser();
    if (!user)
        GTEST_SKIP() << "switching to a second user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone; the second user has to be able to pass
    // through it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString pack = dir.filePath(QStringLiteral("pack"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(pack));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    const auto path = [&](const char* name) { return pack + u'/' + QLatin1String(name); };
    // Gives the bytes back so that each file can later be compared with what it held at the start.
    const auto make = [&](const QString& at, const QByteArray& bytes) {
        fixture::WriteFile(at, bytes);
        Own(at, user->first, user->second, 0644);
        return bytes;
    };
    // The low byte is red: 0x102030 is the colour shown as #302010.
    const std::array<TColor, 3> colours = {0x102030, 0x405060, 0x708090};
    const QByteArray theirs = make(path("a-theirs.rcd"), Track(3000, 21, colours));
    const QByteArray linked =
        make(elsewhere + QStringLiteral("/linked.rcd"), Track(3000, 22, colours));
    ASSERT_EQ(
        ::symlink("../elsewhere/linked.rcd", QFile::encodeName(path("b-link.rcd")).constData()), 0);
    // Less than the 36 bytes that three colours take.
    const QByteArray tiny = make(path("c-short.rcd"), fixture::RandomBytes(20, 23));
    const QByteArray changed = make(path("d-changed.rcd"), Track(3000, 24, colours));
    const QByteArray plain = make(path("e-plain.rcd"), Track(3000, 25, colours));
    // A third user's file with mode 0644: the running user may read it, so the track loads and
    // only the save is refused.
    Own(path("a-theirs.rcd"), 12345, 23456, 0644);
    // The folder is the running user's own, so they could put a new file in the place of
    // a-theirs.rcd. The refusal expected below therefore rests on the file's own rights, not on
    // the folder's.
    Own(pack, user->first, user->second, 0755);
    // Of another size: file times may not tell a write this close after the
    // read, so it is the size that tells this one.
    const QByteArray another = Track(3100, 26, colours);

    // Another program writes this one between its reading and its saving:
    // right before the save opens it again.
    platform::PosixCalls calls = platform::PosixCalls::System();
    // Counts in the child's copy of the memory, since the replaced call runs there; the parent's
    // count stays 0.
    int opened = 0;
    // The system's call is captured by value because calls.openat is being replaced: taken through
    // the reference, it would call itself without end. The name is matched by its ending, so it
    // may come with or without folders before it.
    calls.openat = [&, system = calls.openat](int at, const char* name, int flags, mode_t mode) {
        if (std::string_view(name).ends_with("d-changed.rcd") && ++opened == 2)
            fixture::WriteFile(path("d-changed.rcd"), another);
        return system(at, name, flags, mode);
    };
    const ChildRun run = RunAs(*user, pack,
                               {QStringLiteral("--rail=#ABCDEF"), QStringLiteral("a-theirs.rcd"),
                                QStringLiteral("b-link.rcd"), QStringLiteral("c-short.rcd"),
                                QStringLiteral("d-changed.rcd"), QStringLiteral("e-plain.rcd")},
                               calls);

    EXPECT_EQ(run.Status, SomeTrackFailed);
    // Only saved tracks get a line, in the order given, and it names just the part that was set.
    EXPECT_EQ(run.Lines, QStringList({QStringLiteral("b-link.rcd: rail #ABCDEF"),
                                      QStringLiteral("e-plain.rcd: rail #ABCDEF")}));
    EXPECT_EQ(run.Errors,
              QStringList({QStringLiteral("Cannot create file a-theirs.rcd: Permission denied."),
                           QStringLiteral("c-short.rcd is too short to hold track colours."),
                           QStringLiteral("d-changed.rcd has changed since it was opened.")}));

    // The colours are the last 36 bytes, 12 for each part, with the rail first. #ABCDEF is
    // 0xEFCDAB with red in the low byte; the spine and support keep their colours, and all bytes
    // before the block stay as they were.
    const auto recoloured = [&](const QByteArray& before) {
        return before.left(before.size() - 36) +
               fixture::ColorBlock({ColorToTrackColor(0xEFCDAB), ColorToTrackColor(colours[1]),
                                    ColorToTrackColor(colours[2])});
    };
    EXPECT_SAME_BYTES(fixture::ReadFile(path("a-theirs.rcd")), theirs);
    // The owner and mode tell a file left alone from one replaced by a copy with the same bytes,
    // which would belong to the running user.
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(path("a-theirs.rcd")).constData(), &status), 0);
    EXPECT_EQ(status.st_uid, 12345u);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // Through the link, which stays one.
    EXPECT_TRUE(QFileInfo(path("b-link.rcd")).isSymLink());
    EXPECT_SAME_BYTES(fixture::ReadFile(elsewhere + QStringLiteral("/linked.rcd")),
                      recoloured(linked));
    EXPECT_SAME_BYTES(fixture::ReadFile(path("c-short.rcd")), tiny);
    EXPECT_SAME_BYTES(fixture::ReadFile(path("d-changed.rcd")), another);
    EXPECT_SAME_BYTES(fixture::ReadFile(path("e-plain.rcd")), recoloured(plain));
    // Hidden and system entries are listed too, so a temporary file left behind by a save would
    // show up here.
    EXPECT_EQ(
        QDir(pack).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList({"a-theirs.rcd", "b-link.rcd", "c-short.rcd", "d-changed.rcd", "e-plain.rcd"}));
    // If the two contents were equal, the check on d-changed.rcd above would hold even when
    // nothing had been written in between.
    ASSERT_NE(changed, another);
}

TEST(ConsoleFolderTest, WhatTheSystemRefusesIsSaidWithItsReason)
{
    const auto user = UnusedUser();
    if (!user)
        GTEST_SKIP() << "switching to a second user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString shut = dir.filePath(QStringLiteral("shut"));
    ASSERT_TRUE(QDir().mkdir(shut));
    const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    const std::array<TColor, 3> colours = {0x102030, 0x405060, 0x708090};
    fixture::WriteFile(path("unreadable.rcd"), Track(3000, 31, colours));
    // Mode 0600 under a third user: the running user cannot even read it.
    Own(path("unreadable.rcd"), 12345, 23456, 0600);
    fixture::WriteFile(path("shut/t.rcd"), Track(3000, 32, colours));
    // The track inside has no such limit of its own; it is the folder, closed to all but its
    // owner, that stops the path.
    Own(shut, 12345, 23456, 0700);
    fixture::WriteFile(path("readonly.rcd"), Track(3000, 33, colours));
    // The running user owns this one and can read it, but mode 0444 keeps even the owner from
    // writing. It opens and then fails at the save, hence "Cannot create" below where the others
    // say "Cannot open".
    Own(path("readonly.rcd"), user->first, user->second, 0444);

    ChildRun run = RunAs(
        *user, dir.path(),
        {QStringLiteral("--show"), QStringLiteral("unreadable.rcd"), QStringLiteral("shut/t.rcd")});
    EXPECT_EQ(run.Status, SomeTrackFailed);
    EXPECT_EQ(run.Errors,
              QStringList({QStringLiteral("Cannot open file unreadable.rcd: Permission denied."),
                           QStringLiteral("Cannot open file shut/t.rcd: Permission denied.")}));
    run = RunAs(*user, dir.path(), {QStringLiteral("--rail=red"), QStringLiteral("readonly.rcd")});
    EXPECT_EQ(run.Status, SomeTrackFailed);
    EXPECT_EQ(run.Errors,
              QStringList({QStringLiteral("Cannot create file readonly.rcd: Permission denied.")}));
}

// Root recolours a track in a second user's folder, where that user has put
// links to root's files, at the name and as a folder of the path: nothing of
// root's is read or written, and each track is reported with the reason.
TEST(ConsoleFolderTest, RootsRunFollowsNoOtherUsersLinkToRootsFiles)
{
    const auto user = UnusedUser();
    if (!user)
        GTEST_SKIP() << "another user's links need root to plant";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString theirs = dir.filePath(QStringLiteral("tr"));
    const QString roots = dir.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkdir(theirs));
    ASSERT_TRUE(QDir().mkdir(roots));
    const std::array<TColor, 3> colours = {0x102030, 0x405060, 0x708090};
    const QByteArray rootsTrack = Track(3000, 27, colours);
    fixture::WriteFile(roots + QStringLiteral("/secret.rcd"), rootsTrack);
    const QString evil = theirs + QStringLiteral("/evil.rcd");
    const QString up = theirs + QStringLiteral("/up");
    ASSERT_EQ(::symlink(QFile::encodeName(roots + QStringLiteral("/secret.rcd")).constData(),
                        QFile::encodeName(evil).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(roots).constData(), QFile::encodeName(up).constData()),
              0);
    // lchown gives away the link itself; chown would follow it and hand root's own file and folder
    // to the other user, which would undo the case being tested.
    for (const QString& link : {evil, up})
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), user->first, user->second), 0);
    Own(theirs, user->first, user->second, 0755);

    // The child stays root, so file permissions refuse it nothing here: only a check on who owns
    // the links can give the errors expected below.
    const ChildRun run = RunAs({0, 0}, theirs,
                               {QStringLiteral("--rail=#FF0000"), QStringLiteral("evil.rcd"),
                                QStringLiteral("up/secret.rcd")});

    EXPECT_EQ(run.Status, SomeTrackFailed);
    EXPECT_EQ(run.Lines, QStringList());
    // Each named as typed; the link on the way by where it is.
    const QString refused = QStringLiteral("Cannot open file %1: %2 is another user's link to "
                                           "what is not theirs.");
    EXPECT_EQ(run.Errors,
              QStringList({refused.arg(QStringLiteral("evil.rcd"), QStringLiteral("evil.rcd")),
                           refused.arg(QStringLiteral("up/secret.rcd"), up)}));
    EXPECT_SAME_BYTES(fixture::ReadFile(roots + QStringLiteral("/secret.rcd")), rootsTrack);
    // Nothing may be added beside root's track either, such as a temporary file from a save that
    // went through the folder link.
    EXPECT_EQ(QDir(roots).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"secret.rcd"}));
}

} // namespace
} // namespace console
