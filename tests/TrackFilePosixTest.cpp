// Faults that only POSIX systems can produce: special files, permission bits,
// owners, extended attributes, mounts and resource limits.
#include "FailingDevices.h"
#include "TrackFileFixture.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fixture {
namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat LinkStatus(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::lstat(Native(path).constData(), &status), 0) << path.toStdString();
    return status;
}

QByteArray Attribute(const QString& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(Native(path).constData(), name, value.data(), value.size());
    return size < 0 ? QByteArray("(none)") : value.left(size);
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

TEST_F(TrackFileTest, SaveOverExistingFileKeepsItsModeExactly)
{
    // As root every mode allows writing, which once widened 0444 to 0644.
    for (const mode_t mode : {0640, 0444, 0000, 0751, 0604}) {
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

TEST_F(TrackFileTest, SaveThroughSymlinkReplacesTheFileItPointsTo)
{
    const QString real = PathOf(QStringLiteral("real.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    const QString linkToLink = PathOf(QStringLiteral("again.rcd"));
    WriteFile(real, "old contents");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_EQ(::symlink("link.rcd", Native(linkToLink).constData()), 0);

    TrackDocument document = LoadedDocument(TrackImage(500, 17, FileBlock));
    for (const QString& target : {link, linkToLink}) {
        SCOPED_TRACE(target.toStdString());
        document.TrackStream.SaveToFile(target);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(linkToLink).isSymLink());
        EXPECT_SAME_BYTES(ReadFile(real), Image(document));
        WriteFile(real, "old contents");
    }
    EXPECT_EQ(Entries(dir.path()), QStringList({"again.rcd", "first.rcd", "link.rcd", "real.rcd"}));
}

TEST_F(TrackFileTest, LoadRefusesWhatIsNotARegularFileWithoutWaiting)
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

TEST_F(TrackFileTest, SaveWritesOnlyOverARegularFileOrNothing)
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
        mode_t type;
        ino_t inode;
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
        EXPECT_EQ(LinkStatus(targets[i]).st_mode & S_IFMT, before[i].type);
        EXPECT_EQ(LinkStatus(targets[i]).st_ino, before[i].inode);
    }
    EXPECT_EQ(QFile::symLinkTarget(loop), loopBack);
    EXPECT_EQ(Entries(dir.path()), entries);
}

TEST_F(TrackFileTest, SaveKeepsOwnerGroupAttributesAndAccessList)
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
}

TEST_F(TrackFileTest, SaveInASetgidFolderKeepsTheFileGroup)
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

TEST_F(TrackFileTest, SaveOnAFullDiskKeepsTheOldFile)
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

TEST_F(TrackFileTest, SavePastTheFileSizeLimitKeepsTheOldFile)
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
TEST_F(TrackFileTest, RefusedCommitNamesTheTargetAndLeavesNoTemporary)
{
    const QString target = PathOf(QStringLiteral("loop.rcd"));
    WriteFile(target, RandomBytes(4000, 33));
    TrackDocument document;
    const QByteArray image = RandomBytes(std::int64_t{100} * 1024, 34);
    document.TrackStream.Write(image.constData(), image.size());
    std::optional<FailingWriteDevice> taken;
    EXPECT_EQ(MessageOf<platform::FileCreateError>([&] {
                  document.TrackStream.SaveToFile(
                      target, nullptr, [&](QIODevice& file) -> QIODevice& {
                          return taken.emplace(file, [&] {
                              QFile::remove(target);
                              QDir().mkpath(target + QStringLiteral("/taken"));
                          });
                      });
              }),
              QStringLiteral("Cannot create file ") + target);
    EXPECT_EQ(Entries(dir.path()), QStringList({"loop.rcd"}));
    EXPECT_EQ(Entries(target), QStringList({"taken"}));
}

} // namespace
} // namespace fixture
