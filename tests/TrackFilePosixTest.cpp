// Faults that only POSIX systems can produce: special files, permission bits,
// owners, extended attributes, mounts and resource limits.
#include "DiskWrites.h"
#include "PosixFixture.h"
#include "TrackFileFixture.h"
#include "posix/Calls.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace fixture {
namespace {

QByteArray LinkText(const QString& path)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(Native(path).constData(), text.data(), text.size());
    return length < 0 ? QByteArray("(no link)") : text.left(length);
}

// Whatever a test does, the file-size limit it set is undone when it ends.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        saved_ = ::getrlimit(RLIMIT_FSIZE, &original_) == 0;
        rlimit limited = original_;
        limited.rlim_cur = bytes;
        applied_ = saved_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (saved_)
            ::setrlimit(RLIMIT_FSIZE, &original_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Applied() const { return applied_; }

private:
    rlimit original_ = {};
    bool saved_ = false;
    bool applied_ = false;
};

// What a child's save came to: 0 saved, 1 the create error for the path, 2
// another error.
int SaveInChild(const QByteArray& image, const QString& target)
{
    TrackDocument document;
    document.TrackStream.Write(image.constData(), image.size());
    const QString message =
        MessageOf<platform::Error>([&] { document.TrackStream.SaveToFile(target); });
    if (message == QStringLiteral("no error"))
        return 0;
    return message == QStringLiteral("Cannot create file ") + target ? 1 : 2;
}

// The bytes this process has handed to write calls so far.
std::optional<long long> BytesWritten()
{
    const QByteArray io = ReadFile(QStringLiteral("/proc/self/io"));
    for (const QByteArray& line : io.split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return std::nullopt;
}

// A small tmpfs, unmounted again whatever the test's outcome.
class SmallTmpfs
{
public:
    explicit SmallTmpfs(const QString& where) : where_(Native(where))
    {
        mounted_ =
            ::geteuid() == 0 && ::mount("tmpfs", where_.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount(where_.constData());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted_; }

private:
    QByteArray where_;
    bool mounted_ = false;
};

class TrackFilePosixTest : public TrackFileFixture
{};

TEST_F(TrackFilePosixTest, SaveOverExistingFileKeepsItsModeExactly)
{
    // As root every mode allows writing, which once widened 0444 to 0644.
    for (const mode_t mode : {0640, 0444, 0000, 0751, 0604, 06755, 02775}) {
        SCOPED_TRACE(mode);
        const QString target = PathOf(QStringLiteral("kept.rcd"));
        WriteFile(target, "old contents");
        ASSERT_EQ(::chmod(Native(target).constData(), mode), 0);

        TrackDocument document = LoadedDocument(TrackImage(500, 16, FileBlock));
        document.TrackStream.SaveToFile(target);
        EXPECT_SAME_BYTES(ReadFile(target), Image(document));
        EXPECT_EQ(LinkStatus(target).st_mode & 07777, mode);
        ASSERT_TRUE(QFile::remove(target));
    }
}

// The user's own links keep working: the file they lead to gets the new
// contents and stays the file it was.
TEST_F(TrackFilePosixTest, SaveThroughSymlinkUpdatesTheFileItPointsTo)
{
    const QString real = PathOf(QStringLiteral("real.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    const QString linkToLink = PathOf(QStringLiteral("again.rcd"));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("elsewhere"))));
    const QString far = PathOf(QStringLiteral("elsewhere/far.rcd"));
    WriteFile(real, "old contents");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_EQ(::symlink("link.rcd", Native(linkToLink).constData()), 0);
    ASSERT_EQ(::symlink("../real.rcd", Native(far).constData()), 0);
    const ino_t inode = LinkStatus(real).st_ino;

    TrackDocument document = LoadedDocument(TrackImage(500, 17, FileBlock));
    for (const QString& target : {link, linkToLink, far}) {
        SCOPED_TRACE(target.toStdString());
        document.TrackStream.SaveToFile(target);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(linkToLink).isSymLink());
        EXPECT_TRUE(QFileInfo(far).isSymLink());
        EXPECT_SAME_BYTES(ReadFile(real), Image(document));
        EXPECT_EQ(LinkStatus(real).st_ino, inode);
        WriteFile(real, "old contents");
    }
    EXPECT_EQ(Entries(dir.path()),
              QStringList({"again.rcd", "elsewhere", "first.rcd", "link.rcd", "real.rcd"}));
    EXPECT_EQ(Entries(PathOf(QStringLiteral("elsewhere"))), QStringList({"far.rcd"}));
}

// A link that leads nowhere is no place to make a file, wherever it points
// and whoever planted it.
TEST_F(TrackFilePosixTest, SaveNeverCreatesAFileThroughADanglingLink)
{
    const QString pub = PathOf(QStringLiteral("pub"));
    const QString rootOnly = PathOf(QStringLiteral("rootonly"));
    ASSERT_TRUE(QDir().mkdir(pub));
    ASSERT_TRUE(QDir().mkdir(rootOnly));
    ASSERT_EQ(::chmod(Native(pub).constData(), 01777), 0);
    ASSERT_EQ(::chmod(Native(rootOnly).constData(), 0700), 0);
    const QString created = rootOnly + QStringLiteral("/created.conf");
    const struct
    {
        const char* Name;
        QByteArray PointsTo;
    } cases[] = {
        {"evil.rcd", "../rootonly/created.conf"},
        {"absolute.rcd", Native(created)},
        {"chain.rcd", "evil.rcd"},
    };
    const auto other = UnusedUser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString target = pub + QLatin1Char('/') + QLatin1String(c.Name);
        // Opened as a track, then swapped for a link by another user.
        WriteFile(target, TrackImage(400, 40, FileBlock));
        TrackDocument document;
        LoadTrack(document, target);
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_EQ(::symlink(c.PointsTo.constData(), Native(target).constData()), 0);
        if (other) {
            ASSERT_EQ(::lchown(Native(target).constData(), other->Uid, other->Gid), 0);
        }

        EXPECT_EQ(MessageOf<platform::FileCreateError>([&] { SaveTrack(document, target); }),
                  QStringLiteral("Cannot create file ") + target);
        EXPECT_FALSE(QFileInfo::exists(created));
        EXPECT_EQ(LinkText(target), c.PointsTo) << "the link stays";
    }
    EXPECT_EQ(Entries(rootOnly), QStringList());
    EXPECT_EQ(Entries(pub), QStringList({"absolute.rcd", "chain.rcd", "evil.rcd"}));

    // Another user's link to an existing file: the kernel's protection of
    // sticky world-writable folders refuses to follow it where it is on, and
    // Save refuses either way, saying why.
    if (!other)
        GTEST_SKIP() << "another user's link needs root to plant";
    const QString existing = rootOnly + QStringLiteral("/existing.conf");
    WriteFile(existing, "root's own");
    const QString planted = pub + QStringLiteral("/planted.rcd");
    ASSERT_EQ(::symlink(Native(existing).constData(), Native(planted).constData()), 0);
    ASSERT_EQ(::lchown(Native(planted).constData(), other->Uid, other->Gid), 0);
    TrackDocument document;
    const QByteArray image = TrackImage(400, 41, FileBlock);
    document.TrackStream.Write(image.constData(), image.size());
    EXPECT_EQ(MessageOf<platform::FileCreateError>([&] { SaveTrack(document, planted); }),
              QStringLiteral("Cannot create file %1: %1 is another user's link to what is not "
                             "theirs")
                  .arg(planted));
    EXPECT_SAME_BYTES(ReadFile(existing), "root's own");
}

TEST_F(TrackFilePosixTest, LoadRefusesWhatIsNotARegularFileWithoutWaiting)
{
    const QString fifo = PathOf(QStringLiteral("pipe.rcd"));
    ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0600), 0);
    const QString device = PathOf(QStringLiteral("zero.rcd"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));

    const QByteArray image = TrackImage(300, 23, FileBlock);
    for (const QString& path : {fifo, device}) {
        SCOPED_TRACE(path.toStdString());
        TrackDocument document = LoadedDocument(image);
        auto load = std::async(std::launch::async, [&] {
            return MessageOf<platform::FileOpenError>([&] { LoadTrack(document, path); });
        });
        if (load.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            // A writer releases an open that waits on the pipe.
            const int writer = ::open(Native(path).constData(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the load waited for a writer";
            load.wait();
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_EQ(load.get(), QStringLiteral("Cannot open file ") + path);
        ExpectUnchanged(document, image);
    }
}

TEST_F(TrackFilePosixTest, SaveWritesOnlyOverARegularFileOrNothing)
{
    const QString fifo = PathOf(QStringLiteral("pipe.rcd"));
    ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0600), 0);
    const QString toFifo = PathOf(QStringLiteral("to-pipe.rcd"));
    ASSERT_EQ(::symlink("pipe.rcd", Native(toFifo).constData()), 0);
    const QString loop = PathOf(QStringLiteral("loop.rcd"));
    const QString loopBack = PathOf(QStringLiteral("back.rcd"));
    ASSERT_EQ(::symlink("back.rcd", Native(loop).constData()), 0);
    ASSERT_EQ(::symlink("loop.rcd", Native(loopBack).constData()), 0);
    QStringList targets = {fifo, toFifo, loop};
    // A device node of its own, so that nothing outside the test is at risk.
    const QString device = PathOf(QStringLiteral("null.rcd"));
    if (::mknod(Native(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        targets << device;
    else
        std::printf("no device node case: mknod is not allowed here\n");

    struct Before
    {
        mode_t Type;
        ino_t Inode;
    };
    QList<Before> before;
    for (const QString& target : targets)
        before.append({LinkStatus(target).st_mode & S_IFMT, LinkStatus(target).st_ino});
    TrackDocument document = LoadedDocument(TrackImage(300, 24, FileBlock));
    const QStringList entries = Entries(dir.path());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i].toStdString());
        EXPECT_EQ(MessageOf<platform::FileCreateError>(
                      [&] { document.TrackStream.SaveToFile(targets[i]); }),
                  QStringLiteral("Cannot create file ") + targets[i]);
        EXPECT_EQ(LinkStatus(targets[i]).st_mode & S_IFMT, before[i].Type);
        EXPECT_EQ(LinkStatus(targets[i]).st_ino, before[i].Inode);
    }
    EXPECT_EQ(QFile::symLinkTarget(loop), loopBack);
    EXPECT_EQ(Entries(dir.path()), entries);
}

TEST_F(TrackFilePosixTest, SaveKeepsOwnerGroupAttributesAndAccessList)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const QString target = PathOf(QStringLiteral("theirs.rcd"));
    WriteFile(target, "old contents");
    const QByteArray path = Native(target);
    ASSERT_EQ(::chown(path.constData(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    const bool attributes = ::setxattr(path.constData(), "user.plumbright", "kept", 4, 0) == 0;
    // user::rw- user:4242:r-- group::r-- mask::r-- other::---, as the kernel stores it.
    const QByteArray acl = QByteArray::fromHex("02000000"
                                               "01000600ffffffff"
                                               "0200040092100000"
                                               "04000400ffffffff"
                                               "10000400ffffffff"
                                               "20000000ffffffff");
    const bool accessList = ::setxattr(path.constData(), "system.posix_acl_access", acl.constData(),
                                       acl.size(), 0) == 0;
    if (!attributes || !accessList)
        std::printf("file system takes%s%s\n", attributes ? "" : " no extended attributes",
                    accessList ? "" : " no access control lists");
    const struct stat old = LinkStatus(target);

    TrackDocument document = LoadedDocument(TrackImage(500, 25, FileBlock));
    document.TrackStream.SaveToFile(target);
    const struct stat now = LinkStatus(target);
    EXPECT_NE(now.st_ino, old.st_ino) << "replaced, not rewritten in place";
    EXPECT_SAME_BYTES(ReadFile(target), Image(document));
    EXPECT_EQ(now.st_uid, 12345u);
    EXPECT_EQ(now.st_gid, 23456u);
    EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
    if (attributes) {
        EXPECT_EQ(Attribute(target, "user.plumbright"), "kept");
    }
    if (accessList) {
        EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(Attribute(target, "security.capability"), "(none)");
}

// A folder's default access list goes to every file made in it, a
// replacement too; one that the old file did not have is taken off again,
// or another user could read a 0640 file.
TEST_F(TrackFilePosixTest, ReplacingInAFolderWithADefaultAccessListKeepsTheFileWithoutOne)
{
    const QString folder = PathOf(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString target = folder + QStringLiteral("/t.rcd");
    WriteFile(target, TrackImage(2000, 27, FileBlock));
    ASSERT_EQ(::chmod(Native(target).constData(), 0640), 0);
    // user::rwx user:4242:r-- group::r-x mask::r-x other::r-x
    const QByteArray inherited = QByteArray::fromHex("02000000"
                                                     "01000700ffffffff"
                                                     "0200040092100000"
                                                     "04000500ffffffff"
                                                     "10000500ffffffff"
                                                     "20000500ffffffff");
    if (::setxattr(Native(folder).constData(), "system.posix_acl_default", inherited.constData(),
                   inherited.size(), 0) != 0)
        GTEST_SKIP() << "the file system takes no access control lists";
    ASSERT_EQ(Attribute(target, "system.posix_acl_access"), "(none)");

    TrackDocument document = LoadedDocument(TrackImage(2000, 28, FileBlock));
    document.TrackStream.SaveToFile(target);
    EXPECT_SAME_BYTES(ReadFile(target), Image(document));
    EXPECT_EQ(Attribute(target, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(LinkStatus(target).st_mode & 07777, 0640u);
}

// Version 2 file capabilities: cap_net_raw, permitted and effective.
const QByteArray NetRawCapability = QByteArray::fromHex("01000002"
                                                        "00200000"
                                                        "00000000"
                                                        "00000000"
                                                        "00000000");

// The attributes of the new file are those of the file that was opened and
// checked, even when another is put at its name during the save; a program's
// capabilities never pass to it.
TEST_F(TrackFilePosixTest, AttributesComeFromTheOpenedFileAndCapabilitiesStayBehind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "file capabilities need root";
    const QString target = PathOf(QStringLiteral("track.rcd"));
    const QString other = PathOf(QStringLiteral("other.rcd"));
    WriteFile(target, TrackImage(3000, 50, FileBlock));
    WriteFile(other, "another file");
    for (const QString& path : {target, other}) {
        const QByteArray mark = QFileInfo(path).baseName().toUtf8();
        if (::setxattr(Native(path).constData(), "user.plumbright", mark.constData(), mark.size(),
                       0) != 0 ||
            ::setxattr(Native(path).constData(), "security.capability",
                       NetRawCapability.constData(), NetRawCapability.size(), 0) != 0)
            GTEST_SKIP() << "the file system takes no user attributes or capabilities";
    }
    const QByteArray image = TrackImage(3000, 51, FileBlock);
    TrackDocument document;
    document.TrackStream.Write(image.constData(), image.size());

    // A plain save leaves the capability behind.
    document.TrackStream.SaveToFile(target);
    EXPECT_EQ(Attribute(target, "security.capability"), "(none)");
    EXPECT_EQ(Attribute(target, "user.plumbright"), "track");

    // Another file comes to the name while the save writes.
    ASSERT_EQ(::setxattr(Native(target).constData(), "security.capability",
                         NetRawCapability.constData(), NetRawCapability.size(), 0),
              0);
    {
        const DiskWrites swapping([&] {
            ::rename(Native(target).constData(),
                     Native(PathOf(QStringLiteral("moved"))).constData());
            ::link(Native(other).constData(), Native(target).constData());
        });
        document.TrackStream.SaveToFile(target);
    }
    EXPECT_SAME_BYTES(ReadFile(target), image);
    EXPECT_EQ(Attribute(target, "user.plumbright"), "track");
    EXPECT_EQ(Attribute(target, "security.capability"), "(none)");
    EXPECT_EQ(Attribute(other, "security.capability"), NetRawCapability);
}

// The system's own attributes (a security label, or one only root may set)
// go to the replacement where the process may set them; where it may not,
// the file is written in place and keeps them.
TEST_F(TrackFilePosixTest, TrustedAndSecurityAttributesAreKeptOrTheFileIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "trusted attributes need root";
    const QString target = PathOf(QStringLiteral("track.rcd"));
    const struct
    {
        const char* What;
        bool Refused; // the process may not set them on a new file
    } cases[] = {{"set on the replacement", false}, {"refused on a new file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(target, TrackImage(3000, 63, FileBlock));
        for (const char* name : {"trusted.plumbright", "security.plumbright"})
            if (::setxattr(Native(target).constData(), name, name, std::strlen(name), 0) != 0)
                GTEST_SKIP() << "the file system takes no " << name << " attribute";
        const ino_t inode = LinkStatus(target).st_ino;
        TrackDocument document;
        LoadTrack(document, target);
        ReadColorBlock(document);
        document.RailColor = 0x708090;
        WriteColorBlock(document);
        platform::PosixCalls calls = platform::PosixCalls::System();
        if (c.Refused)
            calls.fsetxattr = [real = calls.fsetxattr](int fd, const char* name, const void* value,
                                                       std::size_t size, int flags) {
                if (std::strncmp(name, "user.", 5) != 0 && std::strncmp(name, "system.", 7) != 0)
                    return errno = EPERM, -1;
                return real(fd, name, value, size, flags);
            };
        {
            const platform::PosixCallsOverride use(calls);
            SaveTrack(document, target);
        }
        EXPECT_SAME_BYTES(ReadFile(target), Image(document));
        EXPECT_EQ(LinkStatus(target).st_ino == inode, c.Refused) << "in place, or replaced";
        EXPECT_EQ(Attribute(target, "trusted.plumbright"), "trusted.plumbright");
        EXPECT_EQ(Attribute(target, "security.plumbright"), "security.plumbright");
        EXPECT_EQ(Entries(dir.path()), QStringList({"track.rcd"}));
    }
}

TEST_F(TrackFilePosixTest, SaveInASetgidFolderKeepsTheFileGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another group needs root";
    const QString folder = PathOf(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chown(Native(folder).constData(), 0, 23456), 0);
    ASSERT_EQ(::chmod(Native(folder).constData(), 02775), 0);
    const QString inFolder = folder + QStringLiteral("/own.rcd");
    const QString fresh = folder + QStringLiteral("/new.rcd");
    WriteFile(inFolder, "old contents");
    ASSERT_EQ(::chown(Native(inFolder).constData(), 0, 34567), 0);

    TrackDocument document = LoadedDocument(TrackImage(500, 26, FileBlock));
    document.TrackStream.SaveToFile(inFolder);
    document.TrackStream.SaveToFile(fresh);
    EXPECT_EQ(LinkStatus(inFolder).st_gid, 34567u);
    // A new file takes the folder's group, as any file made there does.
    EXPECT_EQ(LinkStatus(fresh).st_gid, 23456u);
}

// A second user saves files of others in shared folders: each file keeps its
// owner and group, and one this user may not write stays as it was.
TEST_F(TrackFilePosixTest, ASecondUserSavesOnlyWhatTheyMayWriteAndKeepsItsOwner)
{
    const auto user = UnusedUser();
    if (!user)
        GTEST_SKIP() << "switching to a second user needs root";
    constexpr uid_t Owner = 12345;
    constexpr gid_t OwnerGroup = 23456;
    const struct
    {
        const char* What;
        mode_t FolderMode;
        bool FolderOfTheUsersGroup;
        bool FileOfTheUser;
        mode_t FileMode;
        int Outcome; // as SaveInChild reports it
        bool InPlace = false;
        // Another name elsewhere, so that the file is written in place.
        bool HardLinked = false;
        // The file's group is the user's, who could give a new file that group.
        bool FileOfTheUsersGroup = false;
    } cases[] = {
        // No other user can give a new file the owner back.
        {"another's writable file, group-writable folder", 0775, true, false, 0666, 0, true},
        {"another's writable file, setgid folder", 02775, true, false, 0666, 0, true},
        {"another's read-only file, group-writable folder", 0775, true, false, 0444, 1},
        // Only the owner may rename there.
        {"another's writable file, sticky folder", 01777, false, false, 0666, 0, true},
        {"another's read-only file, sticky folder", 01777, false, false, 0444, 1},
        {"own file, sticky folder", 01777, false, true, 0640, 0},
        // The kernel clears the bit when anyone but root writes; the owner
        // puts it back, and anyone else's write would lose it.
        {"own set-user-id file, hard-linked", 0775, true, true, 04750, 0, true, true},
        {"another's writable set-group-id file, sticky folder", 01777, false, false, 02777, 1},
        // Only the owner is not the user's.
        {"another's file of the user's group, group-writable folder", 0775, true, false, 0664, 0,
         true, false, true},
        {"another's set-group-id file of the user's group, group-writable folder", 0775, true,
         false, 02775, 1, false, false, true},
    };
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0755), 0);
    const QByteArray old = TrackImage(3000, 41, FileBlock);
    TrackDocument document;
    document.TrackStream.Write(old.constData(), old.size());
    document.RailColor = 0x123456;
    WriteColorBlock(document);
    const QByteArray image = Image(document);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = PathOf(QStringLiteral("shared%1").arg(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        Own(folder, 0, c.FolderOfTheUsersGroup ? user->Gid : 0, c.FolderMode);
        const QString target = folder + QStringLiteral("/track.rcd");
        WriteFile(target, old);
        const uid_t uid = c.FileOfTheUser ? user->Uid : Owner;
        const gid_t gid = c.FileOfTheUser || c.FileOfTheUsersGroup ? user->Gid : OwnerGroup;
        Own(target, uid, gid, c.FileMode);
        if (c.HardLinked) {
            ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("-other")));
            ASSERT_EQ(::link(Native(target).constData(),
                             Native(folder + QStringLiteral("-other/track.rcd")).constData()),
                      0);
        }
        const ino_t inode = LinkStatus(target).st_ino;

        EXPECT_EQ(InChild(user, [&] { return SaveInChild(image, target); }), c.Outcome);
        EXPECT_SAME_BYTES(ReadFile(target), c.Outcome == 0 ? image : old);
        const struct stat now = LinkStatus(target);
        if (c.Outcome == 0) {
            EXPECT_EQ(now.st_ino == inode, c.InPlace) << "in place, or replaced";
        }
        EXPECT_EQ(now.st_uid, uid);
        EXPECT_EQ(now.st_gid, gid);
        EXPECT_EQ(now.st_mode & 07777, c.FileMode);
        EXPECT_EQ(Entries(folder), QStringList({"track.rcd"}));
    }
}

// Two names of one file are one file after the save too, and saving the
// opened track with new colours writes its colour block, not the file.
TEST_F(TrackFilePosixTest, SaveOverAHardLinkedFileKeepsItOneFile)
{
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("a"))));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("b"))));
    const QString first = PathOf(QStringLiteral("a/h1.rcd"));
    const QString second = PathOf(QStringLiteral("b/h2.rcd"));
    const QByteArray old = TrackImage(200000, 42, FileBlock);
    WriteFile(first, old);
    ASSERT_EQ(::link(Native(first).constData(), Native(second).constData()), 0);
    const ino_t inode = LinkStatus(first).st_ino;

    TrackDocument document;
    LoadTrack(document, first);
    ReadColorBlock(document);
    document.SpineColor = 0x0A0B0C;
    WriteColorBlock(document);
    const auto before = BytesWritten();
    SaveTrack(document, first);
    const auto after = BytesWritten();
    for (const QString& name : {first, second}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_SAME_BYTES(ReadFile(name), Image(document));
        EXPECT_EQ(LinkStatus(name).st_ino, inode);
        EXPECT_EQ(LinkStatus(name).st_nlink, 2u);
    }
    // The count is the whole process's: under the sanitizers their own
    // threads write a few bytes too. Rewriting the file would be 200000.
    if (before && after) {
        EXPECT_LT(*after - *before, 1024);
    }
    EXPECT_FALSE(ChangedOnDisk(document, first));

    // Other contents altogether: written over the file while a copy of the
    // old ones is kept, which is gone afterwards.
    const QByteArray other = TrackImage(150000, 43, FileBlock);
    TrackDocument replacing;
    replacing.TrackStream.Write(other.constData(), other.size());
    replacing.TrackStream.SaveToFile(second);
    EXPECT_SAME_BYTES(ReadFile(first), other);
    EXPECT_EQ(LinkStatus(first).st_ino, inode);
    EXPECT_EQ(Entries(PathOf(QStringLiteral("a"))), QStringList({"h1.rcd"}));
    EXPECT_EQ(Entries(PathOf(QStringLiteral("b"))), QStringList({"h2.rcd"}));
}

// Written over the file in place, a save that fails part-way puts the old
// contents back and leaves no copy of them behind.
TEST_F(TrackFilePosixTest, FailedWriteInPlaceLeavesTheOldContents)
{
    const QString target = PathOf(QStringLiteral("h1.rcd"));
    const QString link = PathOf(QStringLiteral("h2.rcd"));
    const QByteArray old = TrackImage(100000, 44, FileBlock);
    WriteFile(target, old);
    ASSERT_EQ(::link(Native(target).constData(), Native(link).constData()), 0);
    QByteArray recoloured = old;
    recoloured.replace(recoloured.size() - 20, 4, "\x01\x02\x03\x04");
    const QByteArray longer = TrackImage(300000, 45, FileBlock);
    const struct
    {
        const QByteArray& Image;
        qint64 FailAt; // bytes into the write
    } cases[] = {{recoloured, 0},
                 {recoloured, 2},
                 {longer, 0},
                 {longer, 2},
                 {longer, 50000},
                 // Past the old end: the file grew before the write failed.
                 {longer, 250000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Image.size() << " bytes, failing at " << c.FailAt);
        TrackDocument document;
        document.TrackStream.Write(c.Image.constData(), c.Image.size());
        EXPECT_EQ(MessageOf<platform::StreamWriteError>([&] {
                      const DiskWrites full(c.FailAt);
                      document.TrackStream.SaveToFile(target);
                  }),
                  QStringLiteral("Stream write error"));
        EXPECT_SAME_BYTES(ReadFile(link), old);
        EXPECT_EQ(Entries(dir.path()), QStringList({"h1.rcd", "h2.rcd"}));
    }
}

// Where the file system refuses to change modes, a replacement could not get
// the old file's mode: the file is written in place and keeps it.
TEST_F(TrackFilePosixTest, SaveWhereChmodIsRefusedKeepsTheMode)
{
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "FUSE mounts need root and /dev/fuse";
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bindfs is not installed (scripts/install-deps test installs it)";
    const QString source = PathOf(QStringLiteral("source"));
    const QString mounted = PathOf(QStringLiteral("mounted"));
    ASSERT_TRUE(QDir().mkdir(source));
    ASSERT_TRUE(QDir().mkdir(mounted));
    const QString command = QStringLiteral("bindfs --chmod-deny '%1' '%2'").arg(source, mounted);
    if (std::system(command.toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "bindfs could not mount here";
    const auto unmount = qScopeGuard([&] {
        std::system(QStringLiteral("fusermount3 -u '%1'").arg(mounted).toLocal8Bit().constData());
    });
    const QString target = mounted + QStringLiteral("/track.rcd");
    WriteFile(source + QStringLiteral("/track.rcd"), TrackImage(2000, 46, FileBlock));
    ASSERT_EQ(::chmod(Native(source + QStringLiteral("/track.rcd")).constData(), 0664), 0);
    ASSERT_NE(::chmod(Native(target).constData(), 0600), 0) << "the mount allows chmod";

    TrackDocument document;
    LoadTrack(document, target);
    ReadColorBlock(document);
    document.RailColor = 0x445566;
    WriteColorBlock(document);
    SaveTrack(document, target);
    EXPECT_SAME_BYTES(ReadFile(target), Image(document));
    EXPECT_EQ(LinkStatus(target).st_mode & 07777, 0664);
    EXPECT_EQ(Entries(mounted), QStringList({"track.rcd"}));
}

// A name of 255 bytes, and a path as long as the system takes, save and load.
TEST_F(TrackFilePosixTest, NamesAndPathsAtTheLimitsSave)
{
    const QString longName =
        QStringLiteral("long/") + QString(251, QLatin1Char('n')) + QStringLiteral(".rcd");
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("long"))));
    // Folders of 200 bytes down to where the last name ends the path at
    // PATH_MAX, its terminating zero included.
    QString deep = dir.path();
    const QString leaf = QStringLiteral("/t.rcd");
    while (deep.size() + 201 + leaf.size() < PATH_MAX - 1)
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    deep +=
        QLatin1Char('/') + QString(PATH_MAX - 1 - deep.size() - 1 - leaf.size(), QLatin1Char('e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longPath = deep + leaf;
    ASSERT_EQ(Native(longPath).size(), PATH_MAX - 1);

    for (const QString& target : {PathOf(longName), longPath}) {
        SCOPED_TRACE(target.size());
        const QByteArray image = TrackImage(1000, 47, FileBlock);
        TrackDocument document;
        document.TrackStream.Write(image.constData(), image.size());
        SaveTrack(document, target); // a new file
        document.RailColor = 0x778899;
        WriteColorBlock(document);
        SaveTrack(document, target); // over it
        TrackDocument loaded;
        LoadTrack(loaded, target);
        EXPECT_SAME_BYTES(Image(loaded), Image(document));
        EXPECT_EQ(Entries(QFileInfo(target).absolutePath()),
                  QStringList({QFileInfo(target).fileName()}));
    }
}

// What a cut-short save leaves is named after the track, the name cut short
// at a whole character where the whole would not fit in 255 bytes, and the
// next Open finds it by that name.
TEST_F(TrackFilePosixTest, LeftOversOfLongNamesAreFoundByTheirShortenedName)
{
    const QByteArray e = "\xc3\xa9";
    const struct
    {
        const char* What;
        QByteArray Name; // the track's, in bytes
        // What a copy of the old contents and a new file start with: their
        // tails, ".<8>.before-save" and ".<8>.saving", differ in length.
        QByteArray CopyKeeps;
        QByteArray NewKeeps;
    } cases[] = {
        {"short", "t.rcd", "t.rcd", "t.rcd"},
        {"255 bytes", QByteArray(251, 'n') + ".rcd", QByteArray(234, 'n'), QByteArray(239, 'n')},
        // 'a', then two-byte characters: 234 bytes would split one.
        {"cut inside a character", "a" + e.repeated(124) + ".rcd", "a" + e.repeated(116),
         "a" + e.repeated(119)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = PathOf(QString::fromLatin1(c.What));
        ASSERT_TRUE(QDir().mkdir(folder));
        const auto in = [&](const QByteArray& name) {
            return folder + QLatin1Char('/') + QFile::decodeName(name);
        };
        const QString track = in(c.Name);
        WriteFile(track, TrackImage(100, 60, FileBlock));
        const QString copy = in(c.CopyKeeps + ".k3v9q2xa.before-save");
        const QString saving = in(c.NewKeeps + ".0a1b2c3d.saving");
        WriteFile(copy, "old");
        WriteFile(saving, "new");
        // Not this track's: another name, a tail of another shape.
        WriteFile(in("other.rcd.k3v9q2xa.before-save"), "other");
        WriteFile(in(c.CopyKeeps + ".before-save"), "other");
        QStringList found;
        for (const platform::LeftOver& left : platform::LeftOversOf(track))
            found << (left.OldContents ? QStringLiteral("old: ") : QStringLiteral("new: ")) +
                         left.Path;
        found.sort();
        EXPECT_EQ(found,
                  QStringList({QStringLiteral("new: ") + saving, QStringLiteral("old: ") + copy}));
    }
}

int OpenDescriptors()
{
    return static_cast<int>(Entries(QStringLiteral("/proc/self/fd")).size());
}

// Where the folder cannot be listed (no memory, no descriptors left), there
// is nothing to report, and no descriptor is left open for it.
TEST_F(TrackFilePosixTest, AFolderThatCannotBeListedLeavesNoDescriptorOpen)
{
    const QString track = PathOf(QStringLiteral("t.rcd"));
    WriteFile(track, TrackImage(100, 61, FileBlock));
    WriteFile(PathOf(QStringLiteral("t.rcd.k3v9q2xa.before-save")), "old");
    platform::PosixCalls calls = platform::PosixCalls::System();
    for (const int error : {ENOMEM, EMFILE}) {
        SCOPED_TRACE(error);
        calls.fdopendir = [error](int) -> DIR* {
            errno = error;
            return nullptr;
        };
        const int before = OpenDescriptors();
        {
            const platform::PosixCallsOverride failing(calls);
            EXPECT_TRUE(platform::LeftOversOf(track).empty());
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
    EXPECT_EQ(platform::LeftOversOf(track).size(), 1u);
}

// Only what a save of this user's can have left is told of: a regular file
// of their own. Another user's file, a pipe, a folder or a link of such a
// name is not, whoever put it there.
TEST_F(TrackFilePosixTest, LeftOversAreOnlyRegularFilesOfTheUsersOwn)
{
    const QString track = PathOf(QStringLiteral("t.rcd"));
    WriteFile(track, TrackImage(100, 61, FileBlock));
    const QString mine = PathOf(QStringLiteral("t.rcd.k3v9q2xa.before-save"));
    WriteFile(mine, "old");
    const QString theirs = PathOf(QStringLiteral("t.rcd.0a1b2c3d.saving"));
    WriteFile(theirs, "planted");
    if (::geteuid() == 0) {
        Own(theirs, 12345, 23456, 0644);
    } else {
        std::printf("no case of another user's file: giving it away needs root\n");
        ASSERT_TRUE(QFile::remove(theirs));
    }
    ASSERT_EQ(::mkfifo(Native(PathOf(QStringLiteral("t.rcd.fifofifo.saving"))).constData(), 0600),
              0);
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("t.rcd.folder00.before-save"))));
    ASSERT_EQ(::symlink("t.rcd.k3v9q2xa.before-save",
                        Native(PathOf(QStringLiteral("t.rcd.linklink.before-save"))).constData()),
              0);
    const std::vector<platform::LeftOver> found = platform::LeftOversOf(track);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, QFileInfo(mine).canonicalFilePath());
    EXPECT_TRUE(found[0].OldContents);
}

// A track opened through a link: what its saves left is beside the file the
// link leads to, and named there.
TEST_F(TrackFilePosixTest, LeftOversOfATrackOpenedThroughALinkAreNamedWhereTheyAre)
{
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("links"))));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("tracks"))));
    const QString link = PathOf(QStringLiteral("links/t.rcd"));
    WriteFile(PathOf(QStringLiteral("tracks/t.rcd")), TrackImage(100, 62, FileBlock));
    ASSERT_EQ(::symlink("../tracks/t.rcd", Native(link).constData()), 0);
    const QString copy = PathOf(QStringLiteral("tracks/t.rcd.k3v9q2xa.before-save"));
    WriteFile(copy, "old");
    WriteFile(PathOf(QStringLiteral("links/t.rcd.0a1b2c3d.saving")), "not of the file");
    const std::vector<platform::LeftOver> found = platform::LeftOversOf(link);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, QFileInfo(copy).canonicalFilePath());
}

// From here on every linkat() of this process fails, as it does for a file
// system or kernel that refuses to name an unnamed file.
bool RefuseLinks()
{
    const std::array<sock_filter, 6> program = {{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    }};
    sock_fprog filter = {static_cast<unsigned short>(program.size()),
                         const_cast<sock_filter*>(program.data())};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Without /proc, an unnamed file cannot be linked through it: as root it is
// linked by its descriptor, and as another user (who may not do that) the
// contents go through a named temporary file instead, which also goes away
// when the write fails.
TEST_F(TrackFilePosixTest, SaveWorksWithoutProc)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    const auto user = UnusedUser();
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0755), 0);
    const QString folder = PathOf(QStringLiteral("noproc"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray old = TrackImage(4000, 48, FileBlock);
    const QByteArray image = TrackImage(100000, 49, FileBlock);
    const auto withoutProc = [] {
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("none", "/proc", "tmpfs", 0, "size=4k") == 0 &&
               ::access("/proc/self/fd", F_OK) != 0;
    };
    const struct
    {
        const char* What;
        bool AsOtherUser;
        bool LinksRefused;
    } cases[] = {
        {"root", false, false},
        {"another user", true, false},
        // as kernels before 6.10 refuse it without CAP_DAC_READ_SEARCH
        {"linking the unnamed file refused", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.AsOtherUser && !user) {
            std::printf("no second user case: no unused user id\n");
            continue;
        }
        Own(folder, c.AsOtherUser ? user->Uid : 0, c.AsOtherUser ? user->Gid : 0, 0755);
        const QString fresh = folder + QStringLiteral("/new.rcd");
        const QString existing = folder + QStringLiteral("/old.rcd");
        WriteFile(existing, old);
        Own(existing, c.AsOtherUser ? user->Uid : 0, c.AsOtherUser ? user->Gid : 0, 0644);
        const std::optional<SecondUser> as = c.AsOtherUser ? user : std::nullopt;
        const int outcome = InChild(
            as,
            [&] {
                TrackDocument document;
                document.TrackStream.Write(image.constData(), image.size());
                const QString failed = MessageOf<platform::Error>([&] {
                    const DiskWrites full(5000);
                    document.TrackStream.SaveToFile(existing);
                });
                if (failed != QStringLiteral("Stream write error"))
                    return 3;
                return SaveInChild(image, fresh) * 10 + SaveInChild(image, existing);
            },
            [&] { return withoutProc() && (!c.LinksRefused || RefuseLinks()); });
        if (outcome == 90) {
            std::printf("no case without /proc: a mount namespace is not allowed here\n");
            return;
        }
        EXPECT_EQ(outcome, 0);
        EXPECT_SAME_BYTES(ReadFile(fresh), image);
        EXPECT_SAME_BYTES(ReadFile(existing), image);
        EXPECT_EQ(Entries(folder), QStringList({"new.rcd", "old.rcd"}));
        ASSERT_TRUE(QFile::remove(fresh));
        ASSERT_TRUE(QFile::remove(existing));
    }
}

// Rewritten in place with its modification time put back, the file still
// shows its change time: the change is noticed.
TEST_F(TrackFilePosixTest, AChangeWithTheModificationTimePutBackIsNoticed)
{
    const QString path = PathOf(QStringLiteral("track.rcd"));
    const QByteArray image = TrackImage(3000, 52, FileBlock);
    WriteFile(path, image);
    TrackDocument document;
    LoadTrack(document, path);
    struct stat before = LinkStatus(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFile(path, TrackImage(3000, 53, FileBlock));
    const std::array<timespec, 2> times = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).constData(), times.data(), 0), 0);
    ASSERT_EQ(LinkStatus(path).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(ChangedOnDisk(document, path));
}

bool Run(const QString& command)
{
    return std::system(command.toLocal8Bit().constData()) == 0;
}

// An exFAT image mounted through FUSE, as a stick with a FAT-like file system
// is: no unnamed files, no owners, and file numbers made up at each mount.
class ExFatMount
{
public:
    explicit ExFatMount(const QString& folder)
        : image_(folder + QStringLiteral("/fat.img")), where_(folder + QStringLiteral("/fat"))
    {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "FUSE mounts need root and /dev/fuse";
            return;
        }
        if (!Run(
                QStringLiteral("command -v mount.exfat-fuse mkfs.exfat losetup >/dev/null 2>&1"))) {
            why_ = "exfat-fuse or exfatprogs is not installed (scripts/install-deps test)";
            return;
        }
        const QString loop = folder + QStringLiteral("/loop");
        QFile out(loop);
        if (!QDir().mkdir(where_) ||
            !Run(QStringLiteral("truncate -s 8M '%1' && mkfs.exfat '%1' >/dev/null").arg(image_)) ||
            !Run(QStringLiteral("losetup --find --show '%1' > '%2' 2>/dev/null")
                     .arg(image_, loop)) ||
            !out.open(QIODevice::ReadOnly)) {
            why_ = "no loop device to hold the exFAT image";
            return;
        }
        device_ = QString::fromLocal8Bit(out.readAll().trimmed());
        if (!Mount())
            why_ = "exfat-fuse could not mount here";
    }
    ~ExFatMount()
    {
        if (mounted_)
            Unmount();
        if (!device_.isEmpty())
            Run(QStringLiteral("losetup -d '%1'").arg(device_));
    }
    ExFatMount(const ExFatMount&) = delete;
    ExFatMount& operator=(const ExFatMount&) = delete;

    // Why there is no mount; nothing when there is one.
    const char* WhyNot() const { return why_; }
    QString Path(const QString& name) const { return where_ + QLatin1Char('/') + name; }

    bool Mount()
    {
        mounted_ =
            Run(QStringLiteral("mount.exfat-fuse '%1' '%2' >/dev/null 2>&1").arg(device_, where_));
        return mounted_;
    }
    bool Unmount()
    {
        mounted_ = !Run(QStringLiteral("umount '%1'").arg(where_));
        return !mounted_;
    }
    QStringList Entries() const { return fixture::Entries(where_); }

private:
    QString image_;
    QString where_;
    QString device_;
    const char* why_ = nullptr;
    bool mounted_ = false;
};

// Mounted again, the file system numbers its files anew: an untouched file is
// no change, a rewritten one is.
TEST_F(TrackFilePosixTest, ExFatRenumberingIsNoChange)
{
    ExFatMount fat(dir.path());
    if (fat.WhyNot())
        GTEST_SKIP() << fat.WhyNot();
    // In a folder of its own, which is renumbered too.
    ASSERT_TRUE(QDir().mkdir(fat.Path(QStringLiteral("tracks"))));
    const QString track = fat.Path(QStringLiteral("tracks/track.rcd"));
    const QString first = fat.Path(QStringLiteral("first/first.rcd"));
    WriteFile(track, TrackImage(3000, 54, FileBlock));
    TrackDocument document;
    LoadTrack(document, track);
    ASSERT_TRUE(QDir().mkdir(fat.Path(QStringLiteral("first"))));
    WriteFile(first, "looked up first next time");
    ASSERT_TRUE(fat.Unmount());
    ASSERT_TRUE(fat.Mount());
    ASSERT_TRUE(QFileInfo::exists(first));
    if (LinkStatus(track).st_ino == document.CurrentFileStamp->Index)
        GTEST_SKIP() << "this exFAT mount kept the file's number";
    EXPECT_FALSE(ChangedOnDisk(document, track));
    WriteFile(track, TrackImage(3000, 55, FileBlock));
    EXPECT_TRUE(ChangedOnDisk(document, track));
    // Nor is a renumbered folder a change of place.
    EXPECT_EQ(
        MessageOf<platform::Error>([&] { SaveTrack(document, track, platform::StampOf(track)); }),
        QStringLiteral("no error"));
    EXPECT_SAME_BYTES(ReadFile(track), Image(document));
}

// Where the file system makes up its numbers (FAT and exFAT through FUSE), a
// folder is known by its path alone: the same folder at the same path, with
// a new number, is no change of place. Where it keeps them, it is one.
TEST_F(TrackFilePosixTest, WhereNumbersAreMadeUpAFolderIsKnownByItsPath)
{
    platform::PosixCalls madeUp = platform::PosixCalls::System();
    madeUp.fstatfs = [](int, struct statfs* system) {
        *system = {};
        system->f_type = 0x2011BAB0; // exFAT
        return 0;
    };
    const struct
    {
        const char* What;
        const platform::PosixCalls& Calls;
        bool Kept;
    } cases[] = {
        {"numbers made up", madeUp, false},
        {"numbers kept", platform::PosixCalls::System(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = PathOf(QString::fromLatin1(c.What));
        const QString away = folder + QStringLiteral(".away");
        const QString track = folder + QStringLiteral("/t.rcd");
        ASSERT_TRUE(QDir().mkdir(folder));
        WriteFile(track, TrackImage(3000, 62, FileBlock));
        const platform::PosixCallsOverride use(c.Calls);
        TrackDocument document;
        LoadTrack(document, track);
        ASSERT_TRUE(document.CurrentFileRoute);
        EXPECT_EQ(document.CurrentFileRoute->NumbersKept, c.Kept);
        ReadColorBlock(document);
        document.RailColor = 0x0F1E2D;
        WriteColorBlock(document);
        // Renumbered, as a mount does: the same folder and file, copied back.
        ASSERT_EQ(::rename(Native(folder).constData(), Native(away).constData()), 0);
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(QFile::copy(away + QStringLiteral("/t.rcd"), track));
        const QString message = MessageOf<platform::Error>(
            [&] { SaveTrack(document, track, platform::StampOf(track)); });
        if (c.Kept) {
            EXPECT_EQ(message, track + QStringLiteral(" now leads to ") +
                                   QFileInfo(track).canonicalFilePath());
            EXPECT_SAME_BYTES(ReadFile(track), ReadFile(away + QStringLiteral("/t.rcd")));
        } else {
            EXPECT_EQ(message, QStringLiteral("no error"));
            EXPECT_SAME_BYTES(ReadFile(track), Image(document));
        }
        EXPECT_EQ(Entries(folder), QStringList({"t.rcd"}));
    }
}

// Without unnamed files the new contents are written to a named temporary
// file, which a failed save removes again.
TEST_F(TrackFilePosixTest, SaveWithoutUnnamedFilesLeavesNoTemporary)
{
    ExFatMount fat(dir.path());
    if (fat.WhyNot())
        GTEST_SKIP() << fat.WhyNot();
    const QString track = fat.Path(QStringLiteral("track.rcd"));
    const QString fresh = fat.Path(QStringLiteral("new.rcd"));
    const QByteArray old = TrackImage(3000, 58, FileBlock);
    WriteFile(track, old);
    TrackDocument document;
    const QByteArray image = TrackImage(50000, 59, FileBlock);
    document.TrackStream.Write(image.constData(), image.size());
    EXPECT_EQ(MessageOf<platform::StreamWriteError>([&] {
                  const DiskWrites full(20000);
                  document.TrackStream.SaveToFile(track);
              }),
              QStringLiteral("Stream write error"));
    EXPECT_SAME_BYTES(ReadFile(track), old);
    EXPECT_EQ(fat.Entries(), QStringList({"track.rcd"}));
    document.TrackStream.SaveToFile(track);
    document.TrackStream.SaveToFile(fresh);
    EXPECT_SAME_BYTES(ReadFile(track), image);
    EXPECT_SAME_BYTES(ReadFile(fresh), image);
    EXPECT_EQ(fat.Entries(), QStringList({"new.rcd", "track.rcd"}));
}

// Another program writes the file while a save is under way: that version is
// not overwritten, whichever way the save writes, and nothing is left over.
TEST_F(TrackFilePosixTest, AVersionWrittenDuringTheSaveIsNotOverwritten)
{
    const QString target = PathOf(QStringLiteral("track.rcd"));
    const QString link = PathOf(QStringLiteral("second.rcd"));
    const QByteArray loaded = TrackImage(5000, 56, FileBlock);
    const QByteArray theirs = TrackImage(5000, 57, FileBlock);
    const struct
    {
        const char* What;
        bool HardLinked; // written in place
        std::function<void()> Meanwhile;
        bool Saved;
    } cases[] = {
        {"rewritten", false, [&] { WriteFile(target, theirs); }, false},
        {"rewritten, written in place", true, [&] { WriteFile(target, theirs); }, false},
        {"replaced", false,
         [&] {
             WriteFile(PathOf(QStringLiteral("fresh")), theirs);
             ::rename(Native(PathOf(QStringLiteral("fresh"))).constData(),
                      Native(target).constData());
         },
         false},
        {"rewritten with the same bytes", false, [&] { WriteFile(target, loaded); }, true},
        {"same bytes, written in place", true, [&] { WriteFile(target, loaded); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(target);
        QFile::remove(link);
        WriteFile(target, loaded);
        if (c.HardLinked) {
            ASSERT_EQ(::link(Native(target).constData(), Native(link).constData()), 0);
        }
        TrackDocument document;
        LoadTrack(document, target);
        ReadColorBlock(document);
        document.RailColor = 0x102030;
        WriteColorBlock(document);
        const platform::ExpectedFile expected{
            *document.CurrentFileStamp,
            [&](QIODevice& contents) { return document.TrackStream.MatchesLastFile(contents); },
            document.TrackStream.ChangedSinceLastFile()};
        // In place the last look comes right before the first write, so
        // there the other program writes just before the save.
        if (c.HardLinked)
            c.Meanwhile();
        const QString message = MessageOf<platform::Error>([&] {
            std::optional<DiskWrites> meanwhile;
            if (!c.HardLinked)
                meanwhile.emplace(c.Meanwhile);
            document.TrackStream.SaveToFile(target, &expected);
        });
        EXPECT_EQ(message, c.Saved ? QStringLiteral("no error")
                                   : target + QStringLiteral(" has changed since it was opened"));
        EXPECT_SAME_BYTES(ReadFile(target), c.Saved ? Image(document) : theirs);
        EXPECT_EQ(Entries(dir.path()), c.HardLinked ? QStringList({"second.rcd", "track.rcd"})
                                                    : QStringList({"track.rcd"}));
    }
}

TEST_F(TrackFilePosixTest, SaveOnAFullDiskKeepsTheOldFile)
{
    const QString mountPoint = PathOf(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    const SmallTmpfs small(mountPoint);
    if (!small.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    ExpectWriteErrorKeepsOldFile(mountPoint, mountPoint + QStringLiteral("/loop.rcd"));
}

// The limit is set in a child process that keeps the default action of
// SIGXFSZ, which is to end the process: only a save that fails cleanly lets the
// child exit on its own.
int SaveUnderFileSizeLimit(const QString& target, const QByteArray& image)
{
    std::signal(SIGXFSZ, SIG_DFL);
    TrackDocument document;
    document.TrackStream.Write(image.constData(), image.size());
    const FileSizeLimit limit(rlim_t{64} * 1024);
    if (!limit.Applied())
        return 2;
    if (MessageOf<platform::StreamWriteError>([&] { document.TrackStream.SaveToFile(target); }) !=
        QStringLiteral("Stream write error"))
        return 3;
    struct sigaction action = {};
    if (::sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
        return 4; // the save must leave the signal as it found it
    return 0;
}

TEST_F(TrackFilePosixTest, SavePastTheFileSizeLimitKeepsTheOldFile)
{
    const QString folder = PathOf(QStringLiteral("limited"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString target = folder + QStringLiteral("/loop.rcd");
    const QByteArray old = RandomBytes(4000, 19);
    WriteFile(target, old);
    const QByteArray image = TrackImage(std::int64_t{256} * 1024, 20, FileBlock);

    EXPECT_EXIT(std::exit(SaveUnderFileSizeLimit(target, image)), testing::ExitedWithCode(0), "");
    EXPECT_SAME_BYTES(ReadFile(target), old);
    EXPECT_EQ(Entries(folder), QStringList({"loop.rcd"}));
}

// Another program puts a folder in the target's place while the new contents
// are being written (on Windows the target is held unshared, so nothing can).
TEST_F(TrackFilePosixTest, RefusedCommitNamesTheTargetAndLeavesNoTemporary)
{
    const QString target = PathOf(QStringLiteral("loop.rcd"));
    WriteFile(target, RandomBytes(4000, 33));
    TrackDocument document;
    const QByteArray image = RandomBytes(std::int64_t{100} * 1024, 34);
    document.TrackStream.Write(image.constData(), image.size());
    EXPECT_EQ(MessageOf<platform::FileCreateError>([&] {
                  const DiskWrites taken([&] {
                      QFile::remove(target);
                      QDir().mkpath(target + QStringLiteral("/taken"));
                  });
                  document.TrackStream.SaveToFile(target);
              }),
              QStringLiteral("Cannot create file ") + target);
    EXPECT_EQ(Entries(dir.path()), QStringList({"loop.rcd"}));
    EXPECT_EQ(Entries(target), QStringList({"taken"}));
}

} // namespace
} // namespace fixture
