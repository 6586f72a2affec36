// Every system call of every way a save runs, attacked in turn: failed with
// each error it can give, the process ended there, or another program acting
// there. After each run the track holds its old or its new bytes, nothing is
// left beside it that the next Open does not report, and no other file is
// written.
#include "FileAccess.h"
#include "PosixFixture.h"
#include "TrackFileFixture.h"
#include "posix/Calls.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <linux/fs.h>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fixture {
namespace {

// Each call on the table's list, wrapped by the class below.
#define PLUMBRIGHT_STEPPED(name, result, parameters) Wrap(calls_.name, #name);

// The system's calls, each counted and logged; at call number `At` the
// action runs first, and when it gives an errno the call fails with it.
class Stepper
{
public:
    using Action = std::function<int(const std::string& call)>;

    explicit Stepper(platform::PosixCalls base) : calls_(std::move(base))
    {
        // Every call on the table's list: one added there is swept too.
        PLUMBRIGHT_POSIX_CALLS(PLUMBRIGHT_STEPPED);
    }
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    const platform::PosixCalls& Calls() const { return calls_; }
    void At(int at, Action action, bool andAfter = false)
    {
        at_ = at;
        from_ = andAfter;
        action_ = std::move(action);
        count_ = 0;
        hit_.clear();
        seen_.clear();
        log_.clear();
    }
    // Every call since the last At, by name.
    const std::vector<std::string>& Log() const { return log_; }
    int Count() const { return count_; }
    // The call the action ran at; empty when the run never got there.
    const std::string& Hit() const { return hit_; }
    // Which call of its name that was in the run, from 1.
    int HitOrdinal() const { return hitOrdinal_; }

private:
    template <typename R, typename... A> void Wrap(std::function<R(A...)>& call, const char* name)
    {
        // What the system gives back for a descriptor or a listing even when
        // closing it fails.
        const bool releases =
            std::string_view(name) == "close" || std::string_view(name) == "closedir";
        // A call that cannot fail is only acted at.
        const bool fallible = std::string_view(name) != "geteuid";
        call = [this, real = call, name, releases, fallible](A... arguments) -> R {
            ++seen_[name];
            log_.emplace_back(name);
            if ((++count_ == at_ || (from_ && at_ > 0 && count_ > at_)) && action_) {
                if (hit_.empty()) {
                    hit_ = name;
                    hitOrdinal_ = seen_[name];
                }
                if (const int error = action_(name); error != 0 && fallible) {
                    if (releases)
                        real(arguments...);
                    errno = error;
                    if constexpr (std::is_same_v<R, bool>)
                        return false;
                    else if constexpr (std::is_pointer_v<R>)
                        return nullptr;
                    else
                        return static_cast<R>(-1);
                }
            }
            return real(arguments...);
        };
    }

    platform::PosixCalls calls_;
    int at_ = 0;
    int count_ = 0;
    Action action_;
    std::string hit_;
    int hitOrdinal_ = 0;
    bool from_ = false;
    std::map<std::string, int> seen_;
    std::vector<std::string> log_;
};
#undef PLUMBRIGHT_STEPPED

// The calls of a system without unnamed files, as FAT-like file systems are.
platform::PosixCalls WithoutUnnamedFiles()
{
    platform::PosixCalls calls = platform::PosixCalls::System();
    calls.openat = [real = calls.openat](int dir, const char* name, int flags, mode_t mode) {
#if defined(O_TMPFILE)
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
#endif
        return real(dir, name, flags, mode);
    };
    return calls;
}

// The calls of a kernel that refuses to name an unnamed file and has no
// /proc to name it through: the new contents are copied to a named file.
platform::PosixCalls WithoutLinking()
{
    platform::PosixCalls calls = platform::PosixCalls::System();
    calls.linkat = [](int, const char*, int, const char*, int) {
        errno = EPERM;
        return -1;
    };
    return calls;
}

// The calls of a system without renameat2, as the BSDs and macOS are, or a
// file system that takes none of its flags.
platform::PosixCalls WithoutRenameFlags()
{
    platform::PosixCalls calls = platform::PosixCalls::System();
    calls.renameat2 = [](int, const char*, int, const char*, unsigned int) {
        errno = EINVAL;
        return -1;
    };
    return calls;
}

// user::rw- user:4242:r-- group::r-- mask::r-- other::---, as the kernel
// stores it: what mode 0640 shows of it.
const QByteArray AccessList = QByteArray::fromHex("02000000"
                                                  "01000600ffffffff"
                                                  "0200040092100000"
                                                  "04000400ffffffff"
                                                  "10000400ffffffff"
                                                  "20000000ffffffff");

// Version 2 file capabilities: cap_net_raw, permitted and effective.
const QByteArray NetRawCapability = QByteArray::fromHex("01000002"
                                                        "00200000"
                                                        "00000000"
                                                        "00000000"
                                                        "00000000");

enum class Way
{
    Replace,
    PlainRename,
    CopiedToANamedFile,
    NamedTemporary,
    Create,
    InPlaceSmall,
    InPlaceLarge,
    InPlaceGrowing,
    ThroughLink,
    ThroughFolderLink,
};

const char* NameOf(Way way)
{
    switch (way) {
    case Way::Replace:
        return "replace";
    case Way::PlainRename:
        return "replace, by a plain rename";
    case Way::CopiedToANamedFile:
        return "replace, copied to a named file";
    case Way::NamedTemporary:
        return "named temporary";
    case Way::Create:
        return "create";
    case Way::InPlaceSmall:
        return "in place, small";
    case Way::InPlaceLarge:
        return "in place, large";
    case Way::InPlaceGrowing:
        return "in place, growing";
    case Way::ThroughLink:
        return "through the user's link";
    case Way::ThroughFolderLink:
        return "through the user's link to the folder";
    }
    return "?";
}

constexpr std::int64_t TrackSize = 20000;
constexpr std::size_t Page = 4096;

// One run's folder: the track, what the way needs beside it, and a file of
// the user's elsewhere that no run may touch.
class Scene
{
public:
    Scene(QString root, Way way) : way_(way), root_(std::move(root))
    {
        QDir(root_).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(Folder()));
        EXPECT_TRUE(QDir().mkpath(root_ + QStringLiteral("/elsewhere")));
        WriteFile(Outside(), RandomBytes(TrackSize, 90));
        if (way_ != Way::Create) {
            WriteFile(Track(), Old());
            EXPECT_EQ(::chmod(Native(Track()).constData(), 0640), 0);
            // What the file system takes of them; a program's capability
            // never passes to the new file.
            const QByteArray path = Native(Track());
            for (const auto& [name, value] : {std::pair{"user.plumbright", QByteArray("kept")},
                                              std::pair{"system.posix_acl_access", AccessList},
                                              std::pair{"security.capability", NetRawCapability}})
                ::setxattr(path.constData(), name, value.constData(), value.size(), 0);
            attributes_ = {Attribute(Track(), "user.plumbright"),
                           Attribute(Track(), "system.posix_acl_access")};
        }
        if (way_ == Way::InPlaceSmall || way_ == Way::InPlaceLarge || way_ == Way::InPlaceGrowing) {
            EXPECT_EQ(
                ::link(Native(Track()).constData(),
                       Native(root_ + QStringLiteral("/elsewhere/other-name.rcd")).constData()),
                0);
        }
        // Walked folder by folder: the path holds a link.
        if (way_ == Way::ThroughFolderLink) {
            EXPECT_EQ(::symlink("tracks", Native(root_ + QStringLiteral("/via")).constData()), 0);
        }
        if (way_ == Way::ThroughLink) {
            EXPECT_EQ(
                ::symlink("t.rcd", Native(Folder() + QStringLiteral("/link.rcd")).constData()), 0);
        }
        before_ = Entries(Folder());
        if (way_ != Way::Create)
            status_ = LinkStatus(Track());

        if (way_ == Way::Create) {
            const QByteArray image = Old();
            Document.TrackStream.Write(image.constData(), image.size());
        } else {
            LoadTrack(Document, Opened());
            ReadColorBlock(Document);
        }
        Document.RailColor = 0x314159;
        // Longer by more than a page, written from before the old end.
        if (way_ == Way::InPlaceGrowing) {
            const QByteArray more = RandomBytes(3 * Page, 96);
            Document.TrackStream.SetPosition(TrackSize - ColorBlockSize);
            Document.TrackStream.Write(more.constData(), more.size());
        }
        if (way_ == Way::InPlaceLarge) {
            const QByteArray other = RandomBytes(12000, 92);
            Document.TrackStream.SetPosition(100);
            Document.TrackStream.Write(other.constData(), other.size());
        }
        WriteColorBlock(Document);
        // Taken as the user chooses the name, before the save starts.
        route_ = RouteFor(Document, Opened());
    }

    QString Folder() const { return root_ + QStringLiteral("/tracks"); }
    QString Track() const { return Folder() + QStringLiteral("/t.rcd"); }
    QString Outside() const { return root_ + QStringLiteral("/elsewhere/mine.rcd"); }
    // The name the user opened and saves under.
    QString Opened() const
    {
        if (way_ == Way::ThroughFolderLink)
            return root_ + QStringLiteral("/via/t.rcd");
        return way_ == Way::ThroughLink ? Folder() + QStringLiteral("/link.rcd") : Track();
    }
    static QByteArray Old() { return TrackImage(TrackSize, 91, FileBlock); }
    QByteArray New() const { return Image(Document); }

    void Save() { SaveTrack(Document, Opened(), std::nullopt, route_); }

    // What is wrong with the folder after a run that said `saved`, or not;
    // `theirs`, when another program wrote a version, is that version.
    // `returned`: the save came back rather than the process being ended;
    // `removalFailed`: a removal that it could not retry failed.
    std::vector<std::string> Wrong(bool saved, const QByteArray& theirs = {}, bool returned = true,
                                   bool removalFailed = false) const
    {
        // Looked at as the next run of the program would.
        const platform::PosixCallsOverride real(platform::PosixCalls::System());
        std::vector<std::string> wrong;
        const bool exists = QFileInfo::exists(Track());
        const QByteArray now = exists ? ReadFile(Track()) : QByteArray();
        const bool isOld = way_ == Way::Create ? !exists : now == Old();
        const bool isNew = exists && now == New();
        const bool isTheirs = !theirs.isEmpty() && now == theirs;
        if (saved && !isNew && !isTheirs)
            wrong.emplace_back("saved, but the track does not hold the new bytes");
        // A torn track is told of at the next Open, with a whole copy.
        bool copyKept = false;
        for (const platform::LeftOver& left : platform::LeftOversOf(Track())) {
            copyKept = copyKept || (left.OldContents && ReadFile(left.Path) == Old());
            if (left.OldContents && ReadFile(left.Path) != Old())
                wrong.emplace_back("a copy that is not the old track is reported as it");
        }
        if (!isOld && !isNew && !isTheirs && !copyKept)
            wrong.emplace_back("the track holds neither the old nor the new bytes");
        if (!theirs.isEmpty() && !isTheirs && !(way_ == Way::Create && !exists))
            wrong.emplace_back("the other program's version is lost");
        // Another program's version written after the save is theirs, as
        // they made it.
        if (saved && way_ != Way::Create && !(isTheirs && !isNew)) {
            const struct stat after = LinkStatus(Track());
            if (after.st_uid != status_.st_uid || after.st_gid != status_.st_gid ||
                (after.st_mode & 07777) != (status_.st_mode & 07777))
                wrong.emplace_back("saved, but owner, group or mode changed");
            if (std::pair{Attribute(Track(), "user.plumbright"),
                          Attribute(Track(), "system.posix_acl_access")} != attributes_)
                wrong.emplace_back("saved, but attributes or access list changed");
            if (Attribute(Track(), "security.capability") != "(none)")
                wrong.emplace_back("saved with a program's capability");
        }
        if (ReadFile(Outside()) != RandomBytes(TrackSize, 90))
            wrong.emplace_back("a file elsewhere was written");
        QStringList expected = before_;
        if (way_ == Way::Create && exists && !expected.contains(QStringLiteral("t.rcd")))
            expected.append(QStringLiteral("t.rcd"));
        for (const platform::LeftOver& left : platform::LeftOversOf(Track())) {
            expected.append(QFileInfo(left.Path).fileName());
            // A save that came back leaves only what the track held before,
            // where putting it back failed; after a save, only an old file
            // it could not remove. Never the new contents: they are in memory.
            const QByteArray held = ReadFile(left.Path);
            const bool earlier = way_ != Way::Create && left.OldContents &&
                                 (held == Old() || (!theirs.isEmpty() && held == theirs));
            const bool kept = saved ? removalFailed && left.OldContents && held == Old() : earlier;
            if (returned && !kept)
                wrong.push_back(std::string("left beside it by a save that came back: ") +
                                (left.OldContents ? "old contents " : "new contents ") +
                                QFileInfo(left.Path).fileName().toStdString() +
                                (held == New()   ? ", holding the new bytes"
                                 : held == Old() ? ", holding the old bytes"
                                                 : ""));
        }
        expected.sort();
        if (Entries(Folder()) != expected)
            wrong.push_back("left beside it unreported: " +
                            Entries(Folder()).join(QLatin1Char(' ')).toStdString());
        return wrong;
    }

    // The other version with this save's differing bytes written over it.
    bool Merged(const QByteArray& theirs) const
    {
        const QByteArray now = ReadFile(Track());
        const QByteArray ours = New();
        // Of their length, or of ours where this save's write made it longer.
        if ((now.size() != theirs.size() && now.size() != ours.size()) || now == theirs)
            return false;
        for (qsizetype i = 0; i < now.size(); ++i)
            if ((i >= theirs.size() || now[i] != theirs[i]) &&
                (i >= ours.size() || now[i] != ours[i]))
                return false;
        return true;
    }

    TrackDocument Document;

private:
    Way way_;
    QString root_;
    QStringList before_;
    struct stat status_ = {};
    std::pair<QByteArray, QByteArray> attributes_;
    std::optional<platform::FileRoute> route_;
};

constexpr Way Ways[] = {Way::Replace,          Way::PlainRename,    Way::CopiedToANamedFile,
                        Way::NamedTemporary,   Way::Create,         Way::InPlaceSmall,
                        Way::InPlaceLarge,     Way::InPlaceGrowing, Way::ThroughLink,
                        Way::ThroughFolderLink};

bool InPlace(Way way)
{
    return way == Way::InPlaceSmall || way == Way::InPlaceLarge || way == Way::InPlaceGrowing ||
           way == Way::ThroughLink;
}

platform::PosixCalls BaseFor(Way way)
{
    if (way == Way::NamedTemporary)
        return WithoutUnnamedFiles();
    if (way == Way::CopiedToANamedFile)
        return WithoutLinking();
    if (way == Way::PlainRename)
        return WithoutRenameFlags();
    return platform::PosixCalls::System();
}

// One row per run; shown whole when any row is wrong.
class Table
{
public:
    void Add(Way way, int n, const std::string& call, const std::string& action,
             const std::string& outcome, const std::vector<std::string>& wrong)
    {
        std::ostringstream row;
        row << NameOf(way) << " | " << n << ' ' << call << " | " << action << " -> " << outcome;
        for (const std::string& w : wrong)
            row << "\n      WRONG: " << w;
        rows_.push_back(row.str());
        failed_ = failed_ || !wrong.empty();
        ++runs_;
    }
    // Shown when a row is wrong, or whenever PLUMBRIGHT_SWEEP_TABLE is set.
    ~Table()
    {
        std::ostringstream all;
        all << "way | call | action -> outcome\n";
        for (const std::string& row : rows_)
            all << row << '\n';
        if (failed_)
            ADD_FAILURE() << all.str();
        else if (std::getenv("PLUMBRIGHT_SWEEP_TABLE"))
            std::printf("%s", all.str().c_str());
    }
    int Runs() const { return runs_; }

private:
    std::vector<std::string> rows_;
    bool failed_ = false;
    int runs_ = 0;
};

std::string Outcome(const std::function<void()>& save, bool& saved)
{
    saved = false;
    try {
        save();
        saved = true;
        return "saved";
    } catch (const platform::Error& error) {
        return error.Message().toStdString();
    }
}

// Where the machine has one, runs go to a memory file system: its syncs
// cost nothing, and a sweep makes thousands of them.
class SaveSweepPosixTest : public TrackFileFixture
{
protected:
    void SetUp() override
    {
        TrackFileFixture::SetUp();
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            memory_.emplace(QStringLiteral("/dev/shm/plumbright-sweep-XXXXXX"));
    }
    QString RunFolder() const
    {
        return (memory_ && memory_->isValid() ? memory_->path() : dir.path()) +
               QStringLiteral("/run");
    }

private:
    std::optional<QTemporaryDir> memory_;
};

TEST_F(SaveSweepPosixTest, EveryCallOfEverySaveFailedInTurnLeavesTheTrackWhole)
{
    Table table;
    for (const Way way : Ways) {
        // A write that runs out of room part-way writes a page and stops.
        platform::PosixCalls base = BaseFor(way);
        bool shortWrite = false;
        base.pwrite = [&shortWrite, real = base.pwrite](int fd, const void* data, std::size_t size,
                                                        off_t at) {
            return real(fd, data, std::exchange(shortWrite, false) ? std::min(size, Page) : size,
                        at);
        };
        Stepper stepper(std::move(base));
        const platform::PosixCallsOverride use(stepper.Calls());
        // Once, with each error; and a disk that stops taking writes part-way
        // through one and fails every write after it, putting back too.
        const struct
        {
            int Error;
            bool AndAfter;
        } failures[] = {{EIO, false},    {ENOSPC, false}, {EDQUOT, false}, {EINTR, false},
                        {EACCES, false}, {EPERM, false},  {ENOSPC, true}};
        for (const auto& failure : failures) {
            const std::string action = std::string(std::strerror(failure.Error)) +
                                       (failure.AndAfter ? ", and every write after it" : "");
            for (int n = 1;; ++n) {
                stepper.At(0, {});
                Scene scene(RunFolder(), way);
                bool first = true;
                stepper.At(
                    n,
                    [&](const std::string& call) {
                        const bool writes = call == "pwrite" || call == "copy_file_range" ||
                                            call == "ftruncate" || call == "fdatasync" ||
                                            call == "fsync";
                        if (!std::exchange(first, false))
                            return writes ? failure.Error : 0;
                        if (failure.AndAfter && call == "pwrite") {
                            shortWrite = true;
                            return 0;
                        }
                        return failure.Error;
                    },
                    failure.AndAfter);
                bool saved = false;
                const std::string outcome = Outcome([&] { scene.Save(); }, saved);
                if (stepper.Hit().empty())
                    break;
                const bool removalFailed = stepper.Hit() == "unlinkat" && failure.Error != EINTR;
                std::vector<std::string> wrong = scene.Wrong(saved, {}, true, removalFailed);
                // A call that waits on the disk may be interrupted; it is
                // made again, never taken for a failure.
                const std::string& call = stepper.Hit();
                if (!saved && failure.Error == EINTR &&
                    (call == "openat" || call == "pread" || call == "pwrite" || call == "fsync" ||
                     call == "fdatasync" || call == "ftruncate" || call == "copy_file_range" ||
                     call == "renameat" || call == "renameat2" || call == "linkat" ||
                     call == "unlinkat"))
                    wrong.emplace_back("gave up on an interrupted call");
                // Only a sync that took tells the new contents are on disk.
                if (saved && failure.Error != EINTR &&
                    (stepper.Hit() == "fsync" || stepper.Hit() == "fdatasync"))
                    wrong.emplace_back("saved although a sync failed");
                table.Add(way, n, stepper.Hit(), action, outcome, wrong);
            }
        }
    }
    std::printf("%d failed calls\n", table.Runs());
    const Scene scene(RunFolder(), Way::Replace);
    std::printf(
        "attributes kept across saves: user %s, access list %s; capability left out: %s\n",
        Attribute(scene.Track(), "user.plumbright") == "kept" ? "yes" : "not here",
        Attribute(scene.Track(), "system.posix_acl_access") == AccessList ? "yes" : "not here",
        Attribute(scene.Track(), "security.capability") == NetRawCapability ? "yes" : "not here");
}

// "Saved" follows a sync of everything the save wrote: the new file's
// contents, and the folder that took its name (without which a power cut can
// bring back the old file after the status line said saved).
TEST_F(SaveSweepPosixTest, SavedComesOnlyAfterTheContentsAndTheNameAreSynced)
{
    for (const Way way : Ways) {
        SCOPED_TRACE(NameOf(way));
        Stepper stepper(BaseFor(way));
        const platform::PosixCallsOverride use(stepper.Calls());
        stepper.At(0, {});
        Scene scene(RunFolder(), way);
        stepper.At(0, {});
        ASSERT_NO_THROW(scene.Save());
        const std::vector<std::string>& log = stepper.Log();
        const auto last = [&](std::initializer_list<const char*> names) {
            const auto found =
                std::find_first_of(log.rbegin(), log.rend(), names.begin(), names.end(),
                                   [](const std::string& a, const char* b) { return a == b; });
            return found == log.rend() ? -1 : static_cast<int>(log.rend() - found) - 1;
        };
        const int wrote = last({"pwrite", "copy_file_range"});
        const int named = last({"renameat", "renameat2", "linkat"});
        ASSERT_GE(wrote, 0);
        EXPECT_GT(last({"fdatasync", "fsync"}), wrote) << "the contents were not synced";
        if (!InPlace(way)) {
            ASSERT_GE(named, 0);
            EXPECT_GT(last({"fsync"}), named) << "the folder was not synced after the rename";
        }
    }
}

// The state kept after a save is the file's as it stands once in place, so
// that a user who recolours and saves again is asked nothing and the save
// reads nothing of the file.
TEST_F(SaveSweepPosixTest, AfterASaveTheKeptStampIsTheFiles)
{
    for (const Way way : Ways) {
        SCOPED_TRACE(NameOf(way));
        platform::PosixCalls counted = BaseFor(way);
        std::int64_t read = 0;
        counted.pread = [&read, real = counted.pread](int fd, void* data, std::size_t size,
                                                      off_t at) {
            const ssize_t n = real(fd, data, size, at);
            read += std::max<ssize_t>(n, 0);
            return n;
        };
        const platform::PosixCallsOverride use(counted);
        Scene scene(RunFolder(), way);
        ASSERT_NO_THROW(scene.Save());
        EXPECT_EQ(scene.Document.CurrentFileStamp, platform::StampOf(scene.Track()));
        for (const TColor rail : {0x271828, 0x161803}) {
            scene.Document.RailColor = rail;
            WriteColorBlock(scene.Document);
            EXPECT_FALSE(ChangedOnDisk(scene.Document, scene.Opened()));
            read = 0;
            ASSERT_NO_THROW(SaveTrack(scene.Document, scene.Opened()));
            // In place, the old bytes of the colour block, to put back.
            EXPECT_LE(read, ColorBlockSize) << "the save read the file to find it unchanged";
            EXPECT_EQ(scene.Document.CurrentFileStamp, platform::StampOf(scene.Track()));
            EXPECT_SAME_BYTES(ReadFile(scene.Track()), scene.New());
        }
    }
}

// Before a large write in place starts, the copy of the old contents is on
// disk and so is its name: after a power cut that tears the track, the copy
// is there to tell of.
TEST_F(SaveSweepPosixTest, TheCopyAndItsNameAreOnDiskBeforeAWriteInPlaceStarts)
{
    Scene scene(RunFolder(), Way::InPlaceLarge);
    const QByteArray track = Native(scene.Track());
    platform::PosixCalls calls = platform::PosixCalls::System();
    std::vector<std::string> events;
    int copy = -1;
    int written = -1;
    std::vector<int> folders;
    calls.openat = [&, real = calls.openat](int at, const char* name, int flags, mode_t mode) {
        const int fd = real(at, name, flags, mode);
        // Made unnamed, or where it cannot be, under a name it loses once whole.
        const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        const std::string_view made(name);
        if (fd >= 0 && (unnamed || ((flags & O_CREAT) != 0 && (made.ends_with(".before-save") ||
                                                               made.ends_with(".saving"))))) {
            copy = fd;
            events.emplace_back("copy made");
        } else if (fd >= 0 && std::string_view(name) == "." && (flags & O_DIRECTORY) != 0) {
            folders.push_back(fd);
        } else if (fd >= 0 && (flags & O_ACCMODE) == O_RDWR &&
                   (track == name || track.endsWith(QByteArray("/") + name))) {
            written = fd;
        }
        return fd;
    };
    const auto named = [&](const char* to) {
        if (std::string_view(to).ends_with(".before-save"))
            events.emplace_back("copy named");
    };
    calls.linkat = [&, real = calls.linkat](int fromDir, const char* from, int toDir,
                                            const char* to, int flags) {
        const int result = real(fromDir, from, toDir, to, flags);
        if (result == 0)
            named(to);
        return result;
    };
    calls.renameat = [&, real = calls.renameat](int fromDir, const char* from, int toDir,
                                                const char* to) {
        const int result = real(fromDir, from, toDir, to);
        if (result == 0)
            named(to);
        return result;
    };
    calls.renameat2 = [&, real = calls.renameat2](int fromDir, const char* from, int toDir,
                                                  const char* to, unsigned int flags) {
        const int result = real(fromDir, from, toDir, to, flags);
        if (result == 0)
            named(to);
        return result;
    };
    calls.close = [&, real = calls.close](int fd) {
        std::erase(folders, fd);
        copy = fd == copy ? -1 : copy;
        written = fd == written ? -1 : written;
        return real(fd);
    };
    const auto synced = [&](int fd) {
        if (fd == copy)
            events.emplace_back("copy synced");
        else if (std::find(folders.begin(), folders.end(), fd) != folders.end())
            events.emplace_back("folder synced");
    };
    calls.fdatasync = [&, real = calls.fdatasync](int fd) {
        synced(fd);
        return real(fd);
    };
    calls.fsync = [&, real = calls.fsync](int fd) {
        synced(fd);
        return real(fd);
    };
    calls.pwrite = [&, real = calls.pwrite](int fd, const void* data, std::size_t size, off_t at) {
        if (fd == written)
            events.emplace_back("track written");
        return real(fd, data, size, at);
    };
    {
        const platform::PosixCallsOverride use(calls);
        ASSERT_NO_THROW(scene.Save());
    }
    EXPECT_SAME_BYTES(ReadFile(scene.Track()), scene.New());
    // Each in turn, the first of each after the one before.
    auto at = events.begin();
    for (const char* next :
         {"copy made", "copy synced", "copy named", "folder synced", "track written"}) {
        at = std::find(at, events.end(), next);
        ASSERT_NE(at, events.end()) << "no " << next << " after the step before it";
    }
}

// Where the kernel cannot copy between the two files (another file system,
// an old kernel, one that stops part-way), the copies are read and written.
TEST_F(SaveSweepPosixTest, CopiesTheKernelCannotMakeAreReadAndWritten)
{
    const struct
    {
        const char* What;
        int Error;
        bool AfterAPage; // copies a page first
    } cases[] = {
        {"no such call", ENOSYS, false},        {"across file systems", EXDEV, false},
        {"not for these files", EINVAL, false}, {"not supported", EOPNOTSUPP, false},
        {"an error after a page", EIO, true},   {"the end reached early, after a page", 0, true}};
    for (const Way way : {Way::InPlaceLarge, Way::CopiedToANamedFile}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << NameOf(way) << ", " << c.What);
            platform::PosixCalls calls = BaseFor(way);
            int copied = 0;
            calls.copy_file_range =
                [&, real = calls.copy_file_range](int from, off_t* fromAt, int to, off_t* toAt,
                                                  std::size_t size, unsigned int flags) -> ssize_t {
                ++copied;
                if (c.AfterAPage && copied == 1)
                    return real(from, fromAt, to, toAt, std::min(size, Page), flags);
                if (c.Error == 0)
                    return 0;
                return errno = c.Error, -1;
            };
            const platform::PosixCallsOverride use(calls);
            Scene scene(RunFolder(), way);
            bool saved = false;
            EXPECT_EQ(Outcome([&] { scene.Save(); }, saved), "saved");
            EXPECT_EQ(scene.Wrong(saved), std::vector<std::string>());
            EXPECT_GT(copied, 0) << "the kernel was not asked to copy";
        }
    }
}

// Where the system cannot rename without replacing (the BSDs, macOS, some
// FUSE file systems), a new file still never replaces one that came to the
// name meanwhile: it is linked there, or, where even links are refused, put
// there only after a last look finds nothing.
TEST_F(SaveSweepPosixTest, WithoutRenamingThatNeverReplacesANewFileStillReplacesNothing)
{
    const QByteArray theirs = TrackImage(TrackSize, 95, FileBlock);
    for (const bool linksRefused : {false, true}) {
        for (const bool appears : {false, true}) {
            SCOPED_TRACE(testing::Message() << (linksRefused ? "links refused" : "links made")
                                            << (appears ? ", a file appears at the name" : ""));
            platform::PosixCalls calls =
                linksRefused ? WithoutLinking() : platform::PosixCalls::System();
            Scene scene(RunFolder(), Way::Create);
            calls.renameat2 = [&](int, const char*, int, const char*, unsigned int) {
                if (appears)
                    WriteFile(scene.Track(), theirs);
                return errno = EINVAL, -1;
            };
            bool saved = false;
            std::string outcome;
            {
                const platform::PosixCallsOverride use(calls);
                outcome = Outcome([&] { scene.Save(); }, saved);
            }
            if (appears) {
                EXPECT_EQ(outcome, "Cannot create file " + scene.Track().toStdString());
                EXPECT_SAME_BYTES(ReadFile(scene.Track()), theirs);
            } else {
                EXPECT_EQ(outcome, "saved");
                EXPECT_SAME_BYTES(ReadFile(scene.Track()), scene.New());
            }
            EXPECT_EQ(Entries(scene.Folder()), QStringList({"t.rcd"}));
        }
    }
}

// A folder that could not be synced holds no name for sure: no "saved".
// Only one the process may not read (it can do no more there), or a file
// system that takes no sync of folders, counts as synced.
TEST_F(SaveSweepPosixTest, AFolderThatCannotBeSyncedIsNoSave)
{
    const struct
    {
        const char* What;
        bool AtOpen; // else at the sync itself
        int Error;
        bool Saved;
    } cases[] = {{"cannot be opened", true, EIO, false},
                 {"too many open files", true, EMFILE, false},
                 {"may not be read", true, EACCES, true},
                 {"sync fails", false, EIO, false},
                 {"no sync of folders", false, EINVAL, true}};
    for (const Way way : {Way::Replace, Way::Create, Way::InPlaceLarge}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << NameOf(way) << ", " << c.What);
            platform::PosixCalls calls = platform::PosixCalls::System();
            std::vector<int> folders;
            int refused = 0;
            const auto isFolder = [](const char* name, int flags) {
                return std::string_view(name) == "." && (flags & O_DIRECTORY) != 0 &&
                       (flags & O_TMPFILE) != O_TMPFILE;
            };
            calls.openat = [&, real = calls.openat](int at, const char* name, int flags,
                                                    mode_t mode) {
                if (c.AtOpen && isFolder(name, flags)) {
                    ++refused;
                    return errno = c.Error, -1;
                }
                const int fd = real(at, name, flags, mode);
                if (fd >= 0 && isFolder(name, flags))
                    folders.push_back(fd);
                return fd;
            };
            calls.close = [&, real = calls.close](int fd) {
                std::erase(folders, fd);
                return real(fd);
            };
            calls.fsync = [&, real = calls.fsync](int fd) {
                if (!c.AtOpen && std::find(folders.begin(), folders.end(), fd) != folders.end()) {
                    ++refused;
                    return errno = c.Error, -1;
                }
                return real(fd);
            };
            Scene scene(RunFolder(), way);
            bool saved = false;
            {
                const platform::PosixCallsOverride use(calls);
                static_cast<void>(Outcome([&] { scene.Save(); }, saved));
            }
            EXPECT_GT(refused, 0) << "the folder was never synced";
            EXPECT_EQ(saved, c.Saved);
            EXPECT_EQ(scene.Wrong(saved), std::vector<std::string>());
        }
    }
}

TEST_F(SaveSweepPosixTest, EndingTheProcessAtEveryCallOfEverySaveLeavesTheTrackWhole)
{
    Table table;
    for (const Way way : Ways) {
        for (int n = 1;; ++n) {
            Scene scene(RunFolder(), way);
            const QByteArray image = scene.New();
            // The child names the call it ended at through a pipe.
            std::array<int, 2> pipe = {-1, -1};
            ASSERT_EQ(::pipe(pipe.data()), 0);
            const int code = InChild(std::nullopt, [&] {
                // Ended during a write of more than a page, the write is cut
                // short at a page, as a kill during a large write leaves it;
                // the kernel copies a smaller one whole before a signal ends
                // the process.
                platform::PosixCalls base = BaseFor(way);
                bool tear = false;
                base.pwrite = [&tear, real = base.pwrite](int fd, const void* data,
                                                          std::size_t size, off_t at) {
                    if (tear && size > Page) {
                        real(fd, data, Page, at);
                        ::_exit(77);
                    }
                    if (tear)
                        ::_exit(77);
                    return real(fd, data, size, at);
                };
                Stepper stepper(std::move(base));
                const platform::PosixCallsOverride use(stepper.Calls());
                stepper.At(n, [&tear, &pipe](const std::string& call) -> int {
                    static_cast<void>(::write(pipe[1], call.data(), call.size()));
                    if (call != "pwrite")
                        ::_exit(77);
                    tear = true;
                    return 0;
                });
                try {
                    scene.Save();
                } catch (const platform::Error&) {
                    return 1;
                }
                return 0;
            });
            ::close(pipe[1]);
            std::array<char, 64> call = {};
            const ssize_t length = ::read(pipe[0], call.data(), call.size());
            ::close(pipe[0]);
            if (code != 77)
                break;
            // Ended before call n, or during a write: what is on disk is what
            // a crash leaves, and what is left beside the track the next Open
            // reports.
            table.Add(way, n, std::string(call.data(), std::max<ssize_t>(length, 0)),
                      "process ended", "ended", scene.Wrong(false, {}, false));
        }
    }
    std::printf("%d ended runs\n", table.Runs());
}

struct Meddling
{
    const char* What;
    // What the other program does; true when it wrote a version of its own.
    std::function<bool(const Scene& scene)> Act;
    // What it does at the next call, where it acts twice.
    std::function<bool(const Scene& scene)> Then = {};
    bool Mounts = false;
};

// The folder swapped with a link to one of the same user's, and swapped
// back: a walk that read the path twice would see both.
bool SwapFolder(const Scene& scene)
{
    const QString link = scene.Folder() + QStringLiteral(".link");
    return ::syscall(SYS_renameat2, AT_FDCWD, Native(scene.Folder()).constData(), AT_FDCWD,
                     Native(link).constData(), RENAME_EXCHANGE) == 0;
}

// A file system mounted over the folder, holding a file at the track's name.
bool MountOver(const Scene& scene)
{
    if (::mount("tmpfs", Native(scene.Folder()).constData(), "tmpfs", 0, "size=256k") == 0)
        WriteFile(scene.Track(), Scene::Old());
    return false;
}

TEST_F(SaveSweepPosixTest, AnotherProgramActingAtEveryCallOfEverySaveLosesNothing)
{
    const QByteArray theirs = TrackImage(TrackSize, 93, FileBlock);
    const Meddling meddling[] = {
        {"writes a new version",
         [&](const Scene& scene) {
             WriteFile(scene.Track(), theirs);
             return true;
         }},
        {"puts a link to another file at the name",
         [](const Scene& scene) {
             ::rename(Native(scene.Opened()).constData(),
                      Native(scene.Folder() + QStringLiteral("/../moved")).constData());
             ::symlink(Native(scene.Outside()).constData(), Native(scene.Opened()).constData());
             return false;
         }},
        {"swaps the folder for a link",
         [](const Scene& scene) {
             const QString away = scene.Folder() + QStringLiteral(".away");
             ::rename(Native(scene.Folder()).constData(), Native(away).constData());
             QDir().mkpath(scene.Folder() + QStringLiteral(".planted"));
             WriteFile(scene.Folder() + QStringLiteral(".planted/t.rcd"), Scene::Old());
             ::symlink(Native(scene.Folder() + QStringLiteral(".planted")).constData(),
                       Native(scene.Folder()).constData());
             return false;
         }},
        {"puts a pipe at the name",
         [](const Scene& scene) {
             ::rename(Native(scene.Track()).constData(),
                      Native(scene.Folder() + QStringLiteral("/../moved")).constData());
             ::mkfifo(Native(scene.Track()).constData(), 0600);
             return false;
         }},
        {"puts a folder at the name",
         [](const Scene& scene) {
             ::rename(Native(scene.Track()).constData(),
                      Native(scene.Folder() + QStringLiteral("/../moved")).constData());
             ::mkdir(Native(scene.Track()).constData(), 0700);
             return false;
         }},
        {"hard-links the file elsewhere",
         [](const Scene& scene) {
             ::link(Native(scene.Track()).constData(),
                    Native(scene.Folder() + QStringLiteral("/../linked")).constData());
             return false;
         }},
        {"unlinks the track, then writes a new one at the next call",
         [](const Scene& scene) {
             ::unlink(Native(scene.Track()).constData());
             return false;
         },
         [&](const Scene& scene) {
             WriteFile(scene.Track(), theirs);
             return true;
         }},
        {"swaps the folder with a link, then back at the next call",
         [](const Scene& scene) { return SwapFolder(scene) && false; },
         [](const Scene& scene) { return SwapFolder(scene) && false; }},
    };
    std::vector<Meddling> all(std::begin(meddling), std::end(meddling));
    const auto attacker = UnusedUser();
    if (attacker)
        all.push_back({"puts another user's link to the user's other file at the name",
                       [uid = attacker->Uid, gid = attacker->Gid](const Scene& scene) {
                           const QByteArray name = Native(scene.Opened());
                           ::rename(
                               name.constData(),
                               Native(scene.Folder() + QStringLiteral("/../moved")).constData());
                           ::symlink(Native(scene.Outside()).constData(), name.constData());
                           ::lchown(name.constData(), uid, gid);
                           return false;
                       }});
    if (::geteuid() == 0)
        all.push_back({"mounts a file system over the folder", MountOver, {}, true});
    else
        std::printf("no mount over the folder: mounting needs root\n");
    Table table;
    for (const Way way : Ways) {
        Stepper stepper(BaseFor(way));
        const platform::PosixCallsOverride use(stepper.Calls());
        for (const Meddling& m : all) {
            for (int n = 1;; ++n) {
                const QString root = RunFolder();
                stepper.At(0, {});
                Scene scene(root, way);
                const QString link = scene.Folder() + QStringLiteral(".link");
                QDir().mkpath(scene.Folder() + QStringLiteral(".planted"));
                WriteFile(scene.Folder() + QStringLiteral(".planted/t.rcd"), Scene::Old());
                ::symlink(Native(scene.Folder() + QStringLiteral(".planted")).constData(),
                          Native(link).constData());
                bool wrote = false;
                int acts = 0;
                // The call before which the other program's version came.
                std::string wroteAt;
                stepper.At(
                    n,
                    [&](const std::string& call) {
                        const platform::PosixCallsOverride real(platform::PosixCalls::System());
                        ++acts;
                        if ((acts == 1 && m.Act(scene)) || (acts == 2 && m.Then && m.Then(scene))) {
                            wrote = true;
                            wroteAt = call;
                        }
                        return 0;
                    },
                    static_cast<bool>(m.Then));
                bool saved = false;
                const std::string outcome = Outcome([&] { scene.Save(); }, saved);
                if (stepper.Hit().empty())
                    break;
                // The other program finishes what it began, after the save if
                // the save made no more calls.
                if (acts == 1 && m.Then) {
                    const platform::PosixCallsOverride real(platform::PosixCalls::System());
                    wrote = m.Then(scene) || wrote;
                }
                std::vector<std::string> wrong;
                // A file system mounted over the folder holds what it was given.
                if (m.Mounts) {
                    if (ReadFile(scene.Track()) != Scene::Old())
                        wrong.emplace_back("the file in the mounted file system was written");
                    if (Entries(scene.Folder()) != QStringList({QStringLiteral("t.rcd")}))
                        wrong.emplace_back("something was made in the mounted file system");
                    ::umount2(Native(scene.Folder()).constData(), MNT_DETACH);
                }
                // Swapped and not swapped back: put back to look at.
                if (QFileInfo(link).exists() && !QFileInfo(link).isSymLink())
                    SwapFolder(scene);
                if (ReadFile(scene.Folder() + QStringLiteral(".planted/t.rcd")) != Scene::Old() ||
                    Entries(scene.Folder() + QStringLiteral(".planted")) !=
                        QStringList({QStringLiteral("t.rcd")}))
                    wrong.emplace_back("the swapped-in folder was written");
                // The folder as the user chose it, wherever another put it.
                if (QFileInfo(scene.Folder()).isSymLink()) {
                    if (ReadFile(scene.Folder() + QStringLiteral(".planted/t.rcd")) != Scene::Old())
                        wrong.emplace_back("the planted folder's file was written");
                    if (Entries(scene.Folder() + QStringLiteral(".planted")) !=
                        QStringList({QStringLiteral("t.rcd")}))
                        wrong.emplace_back("something was made in the planted folder");
                    ::unlink(Native(scene.Folder()).constData());
                    ::rename(Native(scene.Folder() + QStringLiteral(".away")).constData(),
                             Native(scene.Folder()).constData());
                }
                // A link or a pipe put at the name may stay or have been
                // replaced; the track it pushed away is put back to look at.
                if (QFileInfo(scene.Track()).isSymLink() || !QFileInfo(scene.Track()).isFile()) {
                    if (!QFileInfo(scene.Track()).isSymLink() && QFileInfo(scene.Track()).isDir() &&
                        !Entries(scene.Track()).isEmpty())
                        wrong.emplace_back("something was made in the folder at the name");
                    ::rmdir(Native(scene.Track()).constData());
                    ::unlink(Native(scene.Track()).constData());
                    ::rename(Native(root + QStringLiteral("/moved")).constData(),
                             Native(scene.Track()).constData());
                }
                std::vector<std::string> found = scene.Wrong(saved, wrote ? theirs : QByteArray());
                // Two windows no save can close without a lock the game would
                // honour: between the last look and the first write in place,
                // another program's write is merged with this one; and where
                // the system cannot swap two names, between the last look and
                // the rename, a version written there is replaced.
                const bool merged = InPlace(way) && wrote && stepper.Hit() == "pwrite" &&
                                    stepper.HitOrdinal() == 1 && scene.Merged(theirs);
                const bool replaced = way == Way::PlainRename && wrote && saved &&
                                      (wroteAt == "renameat2" || wroteAt == "renameat");
                if (!merged && !replaced)
                    wrong.insert(wrong.end(), found.begin(), found.end());
                std::string shown = outcome;
                if (!wroteAt.empty())
                    shown.append(" (their version came before ").append(wroteAt).append(")");
                table.Add(way, n, stepper.Hit(), m.What,
                          merged     ? "merged, as known"
                          : replaced ? "replaced, as known without swapping names"
                                     : shown,
                          wrong);
            }
        }
    }
    std::printf("%d runs with another program acting\n", table.Runs());
}

// Another program's version, swapped out by the save, goes back where the
// swap back fails: by a rename, and where that fails too, it stays beside the
// track as what the track held before the save, and is told of as that.
TEST_F(SaveSweepPosixTest, AVersionSwappedOutIsPutBackOrKeptAsWhatTheTrackHeld)
{
    const QByteArray theirs = TrackImage(TrackSize, 94, FileBlock);
    for (const bool renameFails : {false, true}) {
        SCOPED_TRACE(renameFails ? "the swap back and the rename fail" : "the swap back fails");
        platform::PosixCalls calls = platform::PosixCalls::System();
        Scene scene(RunFolder(), Way::Replace);
        int exchanges = 0;
        calls.renameat2 = [&, real = calls.renameat2](int fromDir, const char* from, int toDir,
                                                      const char* to, unsigned int flags) {
            if (flags == RENAME_EXCHANGE && ++exchanges == 1)
                WriteFile(scene.Track(), theirs);
            else if (flags == RENAME_EXCHANGE)
                return errno = EIO, -1;
            return real(fromDir, from, toDir, to, flags);
        };
        calls.renameat = [&, real = calls.renameat](int fromDir, const char* from, int toDir,
                                                    const char* to) {
            if (renameFails)
                return errno = EIO, -1;
            return real(fromDir, from, toDir, to);
        };
        {
            const platform::PosixCallsOverride use(calls);
            EXPECT_EQ(MessageOf<platform::FileChangedError>([&] { scene.Save(); }),
                      scene.Track() + QStringLiteral(" has changed since it was opened"));
        }
        const std::vector<platform::LeftOver> left = platform::LeftOversOf(scene.Track());
        if (!renameFails) {
            EXPECT_SAME_BYTES(ReadFile(scene.Track()), theirs);
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(Entries(scene.Folder()), QStringList({"t.rcd"}));
        } else {
            EXPECT_SAME_BYTES(ReadFile(scene.Track()), scene.New());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(left[0].OldContents);
            EXPECT_SAME_BYTES(ReadFile(left[0].Path), theirs);
            EXPECT_EQ(Entries(scene.Folder()).size(), 2);
        }
    }
}

// The old file, swapped out under the new one's name, cannot be removed: it
// stays, named and told of as what it holds, the track before the save.
TEST_F(SaveSweepPosixTest, AnOldFileThatCannotBeRemovedIsToldOfAsTheOldContents)
{
    for (const Way way : {Way::Replace, Way::CopiedToANamedFile, Way::NamedTemporary}) {
        SCOPED_TRACE(NameOf(way));
        platform::PosixCalls calls = BaseFor(way);
        calls.unlinkat = [real = calls.unlinkat](int at, const char* name, int flags) {
            if (std::string_view(name).ends_with(".saving"))
                return errno = EIO, -1;
            return real(at, name, flags);
        };
        Scene scene(RunFolder(), way);
        {
            const platform::PosixCallsOverride use(calls);
            EXPECT_EQ(MessageOf<platform::Error>([&] { scene.Save(); }),
                      QStringLiteral("no error"));
        }
        EXPECT_SAME_BYTES(ReadFile(scene.Track()), scene.New());
        const std::vector<platform::LeftOver> left = platform::LeftOversOf(scene.Track());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].OldContents);
        EXPECT_SAME_BYTES(ReadFile(left[0].Path), Scene::Old());
        EXPECT_EQ(Entries(scene.Folder()).size(), 2);
    }
}

// The file was written in place and synced, then its state could not be
// read: that is saved, and the next save compares bytes instead of asking.
TEST_F(SaveSweepPosixTest, AStateUnreadAfterAWriteInPlaceIsSavedAndAsksNothingLater)
{
    Stepper stepper(platform::PosixCalls::System());
    const platform::PosixCallsOverride use(stepper.Calls());
    stepper.At(0, {});
    Scene counted(RunFolder(), Way::InPlaceSmall);
    stepper.At(0, {});
    counted.Save();
    const std::vector<std::string> log = stepper.Log();
    const auto lastStat = std::find(log.rbegin(), log.rend(), std::string("fstat"));
    ASSERT_NE(lastStat, log.rend());

    stepper.At(0, {});
    Scene scene(RunFolder(), Way::InPlaceSmall);
    stepper.At(static_cast<int>(log.rend() - lastStat),
               [](const std::string& call) { return call == "fstat" ? EIO : 0; });
    EXPECT_EQ(MessageOf<platform::Error>([&] { scene.Save(); }), QStringLiteral("no error"));
    EXPECT_EQ(stepper.Hit(), "fstat");
    stepper.At(0, {});
    scene.Document.SpineColor = 0x0A0B0C;
    WriteColorBlock(scene.Document);
    EXPECT_EQ(MessageOf<platform::Error>([&] { scene.Save(); }), QStringLiteral("no error"));
    EXPECT_SAME_BYTES(ReadFile(scene.Track()), scene.New());
}

} // namespace
} // namespace fixture
