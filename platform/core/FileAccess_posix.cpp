#include "FileAccess.h"
#include "PlatformErrors.h"
#include "PosixCalls.h"
#include "SaveSteps.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(PLUMBRIGHT_HAVE_FSTATFS)
#include <sys/vfs.h>
#endif
#include <utility>
#include <vector>

namespace platform {

namespace {

// Up to this many differing bytes go to disk in one write call without a copy
// of the old ones: ending the process never leaves such a write half done,
// and a failure is undone from memory. A power cut during it may tear it, as
// it may any write in place. More are written only while a copy is kept.
constexpr std::int64_t SmallWrite = 512;

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return fd_; }
    void Reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            Posix().close(fd_);
        fd_ = fd;
    }
    int Release() noexcept { return std::exchange(fd_, -1); }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};

template <typename Call> auto Retrying(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp StampFrom(const struct stat& status)
{
    FileStamp stamp;
    stamp.Size = static_cast<std::int64_t>(status.st_size);
#if defined(PLUMBRIGHT_HAVE_STAT_MTIM)
    stamp.Modified = Nanoseconds(status.st_mtim);
    stamp.Changed = Nanoseconds(status.st_ctim);
#elif defined(PLUMBRIGHT_HAVE_STAT_MTIMESPEC)
    stamp.Modified = Nanoseconds(status.st_mtimespec);
    stamp.Changed = Nanoseconds(status.st_ctimespec);
#else
    stamp.Modified = static_cast<std::int64_t>(status.st_mtime) * 1'000'000'000;
    stamp.Changed = static_cast<std::int64_t>(status.st_ctime) * 1'000'000'000;
#endif
    stamp.Volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.Index = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

FolderId IdOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool SameInode(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

// Over the file-size limit the kernel would kill the process instead of
// failing the write; ignored, the write fails and the error is reported.
class FileSizeSignalIgnored
{
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored()
    {
        if (restore_)
            ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ = {};
    bool restore_ = false;
};

bool WriteAll(int fd, const std::byte* data, std::int64_t size, std::int64_t at)
{
    while (size > 0) {
        const ssize_t n = Retrying([&] {
            return Posix().pwrite(fd, data, static_cast<std::size_t>(size), static_cast<off_t>(at));
        });
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

// Reads up to `size` bytes at `at`; fewer only at the end of the file.
std::int64_t ReadFully(int fd, std::byte* data, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = Retrying([&] {
            return Posix().pread(fd, data + done, static_cast<std::size_t>(size - done),
                                 static_cast<off_t>(at + done));
        });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Copies the first `size` bytes of one file to another, in the kernel where it can.
bool CopyContents(int from, int to, std::int64_t size)
{
    std::int64_t done = 0;
    while (done < size) {
        auto in = static_cast<off_t>(done);
        off_t out = in;
        const ssize_t n = Retrying([&] {
            return Posix().copy_file_range(from, &in, to, &out,
                                           static_cast<std::size_t>(size - done), 0);
        });
        if (n <= 0)
            break;
        done += n;
    }
    std::vector<std::byte> chunk(std::size_t{1} << 16);
    while (done < size) {
        const std::int64_t n = ReadFully(
            from, chunk.data(), std::min<std::int64_t>(size - done, std::ssize(chunk)), done);
        if (n <= 0 || !WriteAll(to, chunk.data(), n, done))
            return false;
        done += n;
    }
    return true;
}

bool Flush(int fd)
{
    return Retrying([&] { return Posix().fdatasync(fd); }) == 0;
}

// A device on an open descriptor, which stays open, reading and writing at
// its position through the system-call table.
class DescriptorDevice final : public QIODevice
{
public:
    DescriptorDevice(int fd, OpenMode mode) : fd_(fd)
    {
        if (!open(mode | Unbuffered))
            throw StreamWriteError();
    }
    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        struct stat status = {};
        return Posix().fstat(fd_, &status) == 0 ? static_cast<qint64>(status.st_size) : 0;
    }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        return ReadFully(fd_, reinterpret_cast<std::byte*>(data), size, pos());
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        const ssize_t n = Retrying([&] {
            return Posix().pwrite(fd_, data, static_cast<std::size_t>(size),
                                  static_cast<off_t>(pos()));
        });
        return n < 0 ? -1 : n;
    }

private:
    int fd_;
};

// Compares a file with what the caller expects there; true when it may be
// overwritten.
bool AsExpected(int fd, const struct stat& status, const ExpectedFile* expected)
{
    if (!expected || StampFrom(status) == expected->Stamp)
        return true;
    if (!expected->Unchanged)
        return false;
    DescriptorDevice device(fd, QIODevice::ReadOnly);
    return expected->Unchanged(device);
}

#if defined(O_PATH)
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Where a path leads now: its route, and the folder that holds the file it
// reaches, held open so that whatever the path does later, what is written
// there is the file the route names.
struct Place
{
    FileRoute Route;
    Descriptor Folder;
    std::string Name;
    // A link that leads to nothing, round in a loop, or is not to be followed.
    bool Dangling = false;
};

// File systems that number their files anew at each mount, or as their
// cache forgets them: FAT, exFAT, and what FUSE serves.
bool KeepsNumbers([[maybe_unused]] int folder)
{
#if defined(PLUMBRIGHT_HAVE_FSTATFS)
    constexpr std::array<decltype(statfs::f_type), 3> madeUp = {
        0x4d44 /* FAT */, 0x2011BAB0 /* exFAT */, 0x65735546 /* FUSE */};
    struct statfs system = {};
    return ::fstatfs(folder, &system) != 0 ||
           std::find(madeUp.begin(), madeUp.end(), system.f_type) == madeUp.end();
#else
    return true;
#endif
}

std::optional<Place> Locate(const std::string& path)
{
    const PosixCalls& calls = Posix();
    const std::string folder = DirectoryOf(path);
    const std::string name = NameOf(path);
    Place place;
    place.Folder.Reset(
        Retrying([&] { return calls.openat(AT_FDCWD, folder.c_str(), FolderFlags, 0); }));
    struct stat status = {};
    if (!place.Folder || calls.fstat(place.Folder.Get(), &status) != 0)
        return std::nullopt;
    place.Route.Folder = IdOf(status);
    place.Route.NumbersKept = KeepsNumbers(place.Folder.Get());
    const struct stat folderStatus = status;
    std::string full;
    // A name that cannot be looked at is not known to be no link.
    const bool found =
        calls.fstatat(place.Folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT)
        return std::nullopt;
    if (!found || !S_ISLNK(status.st_mode)) {
        place.Route.Found = found;
        place.Route.TargetFolder = place.Route.Folder;
        place.Route.TargetName = QFile::decodeName(name.c_str());
        place.Route.Target = QFile::decodeName(
            Joined(calls.realpath(folder.c_str(), full) ? full : folder, name).c_str());
        place.Name = name;
        return place;
    }
    place.Route.ThroughLink = true;
    // Another user's link in a folder that anyone may write and only owners
    // may rename in (/tmp, say) is followed by no one else: the kernel's own
    // rule where it is switched on, kept here where it is not.
    const bool planted = (folderStatus.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
                         status.st_uid != ::geteuid() && status.st_uid != folderStatus.st_uid;
    if (planted || !calls.realpath(path.c_str(), full)) {
        place.Dangling = true;
        place.Route.Target = QFile::decodeName(path.c_str());
        place.Name = name;
        return place;
    }
    Descriptor target(Retrying(
        [&] { return calls.openat(AT_FDCWD, DirectoryOf(full).c_str(), FolderFlags, 0); }));
    if (!target || calls.fstat(target.Get(), &status) != 0)
        return std::nullopt;
    place.Route.NumbersKept = place.Route.NumbersKept && KeepsNumbers(target.Get());
    place.Folder = std::move(target);
    place.Name = NameOf(full);
    place.Route.TargetFolder = IdOf(status);
    place.Route.TargetName = QFile::decodeName(place.Name.c_str());
    place.Route.Target = QFile::decodeName(full.c_str());
    place.Route.Found = true;
    return place;
}

// Opens the file at path as the kernel opens it, its protections of links
// included, and only when that is the regular file at place: a path that led
// elsewhere by the time it was opened is nothing. The name is looked at first
// because opening a device may do something of its own; without O_NONBLOCK a
// pipe put there since would hold the open until a writer came.
Descriptor OpenAt(const std::string& path, const Place& place, int flags, struct stat& status)
{
    const PosixCalls& calls = Posix();
    struct stat there = {};
    if (place.Dangling ||
        calls.fstatat(place.Folder.Get(), place.Name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(there.st_mode))
        return Descriptor();
    Descriptor fd(Retrying([&] {
        return calls.openat(AT_FDCWD, path.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    }));
    if (!fd || calls.fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !SameInode(status, there))
        return Descriptor();
    // Flags that could not be read are not set: -1 would turn on appending.
    const int opened = calls.fcntl(fd.Get(), F_GETFL, 0);
    if (opened == -1 || calls.fcntl(fd.Get(), F_SETFL, opened & ~O_NONBLOCK) != 0)
        return Descriptor();
    return fd;
}

// The longest name most file systems take, in bytes.
constexpr std::size_t LongestName = 255;

// A name cut short at a whole character so that `room` more bytes fit.
std::string Shortened(std::string name, std::size_t room)
{
    if (name.size() + room <= LongestName)
        return name;
    name.resize(LongestName - room);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
        name.pop_back();
    return name;
}

constexpr std::size_t RandomLength = 8;

std::string RandomPart()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (std::size_t i = 0; i < RandomLength; ++i)
        part += Letters[QRandomGenerator::global()->bounded(int{sizeof Letters - 1})];
    return part;
}

// A file beside the target, named after it so that one left by a process
// that was killed says whose it is; removed again unless it was put in the
// target's place or must stay.
class NamedFile
{
public:
    explicit NamedFile(const char* suffix) : suffix_(suffix) {}
    ~NamedFile() { Remove(); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    bool Create(int dir, const std::string& of, mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = NameFor(of);
            const int fd = Retrying([&] {
                return Posix().openat(dir, name.c_str(),
                                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
            });
            if (fd >= 0) {
                fd_.Reset(fd);
                dir_ = dir;
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // A name for an unnamed file, which then is this one.
    bool LinkFrom(int dir, const std::string& of, int unnamed)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = NameFor(of);
            if (LinkUnnamed(unnamed, dir, name.c_str())) {
                dir_ = dir;
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int Fd() const noexcept { return fd_.Get(); }
    const char* Name() const noexcept { return name_.c_str(); }
    bool Named() const noexcept { return !name_.empty(); }
    // The name now belongs to the target, or stays for the user.
    void Release() noexcept { name_.clear(); }
    void Remove() noexcept
    {
        if (!name_.empty())
            Posix().unlinkat(dir_, name_.c_str(), 0);
        name_.clear();
    }

private:
    std::string NameFor(const std::string& of) const
    {
        const std::string tail = '.' + RandomPart() + '.' + suffix_;
        return Shortened(of, tail.size()) + tail;
    }

    // Gives an unnamed file a name. Linking it by its descriptor needs a
    // capability that few processes have, linking it through /proc needs
    // /proc: false when neither works, and the caller copies it instead.
    static bool LinkUnnamed(int fd, int dir, const char* name)
    {
#if defined(AT_EMPTY_PATH)
        if (Posix().linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        std::array<char, 32> self{};
        std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd);
        if (Posix().linkat(AT_FDCWD, self.data(), dir, name, AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            return false;
#else
        (void)fd;
        (void)dir;
        (void)name;
#endif
        errno = ENOTSUP;
        return false;
    }

    const char* suffix_;
    Descriptor fd_;
    int dir_ = -1;
    std::string name_;
};

// The suffixes of what a save that never ended can leave beside a track: the
// old contents of one written in place, and the new contents of one that
// wrote a named file.
constexpr const char* CopySuffix = "before-save";
constexpr const char* NewSuffix = "saving";

// An unnamed file in the folder where the file system has them, so that a
// process killed while saving leaves nothing behind; -1 when it has not.
int OpenUnnamed([[maybe_unused]] int dir, [[maybe_unused]] mode_t mode)
{
#if defined(O_TMPFILE)
    return Retrying([&] { return Posix().openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool UnnamedUnsupported() noexcept
{
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOTSUP;
}

// Names of the attributes a copy carries; the capabilities of a program never
// pass to another file, which is what any write to the file itself does too.
bool Carried(const std::string& name)
{
    return name != "security.capability";
}

// The attributes a user sets and the access lists: a replacement must have
// exactly those of the old file. The system's own (a security label, say)
// stay as the new file has them where the process may not set them.
bool MustMatch(const std::string& name)
{
    return name.starts_with("user.") || name.starts_with("system.posix_acl_");
}

// The names of a file's attributes; none where the file system has none,
// nothing when they could not be read.
std::optional<std::vector<std::string>> AttributeNames(int fd)
{
    std::vector<char> names(1024);
    ssize_t length = 0;
    while ((length = Posix().flistxattr(fd, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (length < 0)
        return errno == ENOTSUP ? std::optional(std::vector<std::string>()) : std::nullopt;
    std::vector<std::string> list;
    for (ssize_t at = 0; at < length;) {
        list.emplace_back(&names[static_cast<std::size_t>(at)]);
        at += static_cast<ssize_t>(list.back().size()) + 1;
    }
    return list;
}

// Gives `to` the attributes of `from`, and takes from it those it got from
// its folder that `from` lacks (an inherited access list). False when any
// that must match could not be read, set or removed.
bool CopyAttributes(int from, int to)
{
    const PosixCalls& calls = Posix();
    const auto names = AttributeNames(from);
    if (!names)
        return false;
    bool kept = true;
    std::vector<char> value;
    for (const std::string& name : *names) {
        if (!Carried(name))
            continue;
        ssize_t got = -1;
        for (int attempt = 0; attempt < 4 && got < 0; ++attempt) {
            const ssize_t size = calls.fgetxattr(from, name.c_str(), nullptr, 0);
            if (size < 0)
                break;
            value.resize(static_cast<std::size_t>(size));
            got = calls.fgetxattr(from, name.c_str(), value.data(), value.size());
            if (got < 0 && errno != ERANGE)
                break;
        }
        if (got < 0) {
            if (MustMatch(name))
                return false;
            continue;
        }
        if (calls.fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) !=
                0 &&
            MustMatch(name))
            kept = false;
    }
    const auto given = AttributeNames(to);
    if (!given)
        return false;
    for (const std::string& name : *given)
        if (MustMatch(name) && std::find(names->begin(), names->end(), name) == names->end() &&
            calls.fremovexattr(to, name.c_str()) != 0)
            kept = false;
    return kept;
}

// Gives `to` the owner, group, attributes and mode of the file open as `from`
// (its descriptor: not whatever the path names by now). False when any of them
// did not take, so that replacing would change what the file is.
bool CopyIdentity(int from, int to, const struct stat& status)
{
    const PosixCalls& calls = Posix();
    // Owner and group first, because changing them clears the set-id bits.
    if (calls.fchown(to, status.st_uid, status.st_gid) != 0)
        calls.fchown(to, static_cast<uid_t>(-1), status.st_gid);
    const bool kept = CopyAttributes(from, to);
    struct stat now = {};
    return kept && calls.fchmod(to, status.st_mode & 07777) == 0 && calls.fstat(to, &now) == 0 &&
           now.st_uid == status.st_uid && now.st_gid == status.st_gid &&
           (now.st_mode & 07777) == (status.st_mode & 07777);
}

// Writing may clear the set-id bits; they are put back. False when the file
// does not end with the mode it had.
bool KeepMode(int fd, const struct stat& status)
{
    struct stat now = {};
    if (Posix().fstat(fd, &now) != 0)
        return false;
    return (now.st_mode & 07777) == (status.st_mode & 07777) ||
           Posix().fchmod(fd, status.st_mode & 07777) == 0;
}

// The kernel clears set-user-id, and set-group-id on a group-executable file,
// when anyone but the owner writes it; only root has them put back.
bool WritingClearsSetIdBits(const struct stat& status)
{
    const bool setId = (status.st_mode & S_ISUID) != 0 ||
                       ((status.st_mode & S_ISGID) != 0 && (status.st_mode & S_IXGRP) != 0);
    return setId && ::geteuid() != 0 && ::geteuid() != status.st_uid;
}

// After a rename the folder holds the new name only once it is synced too.
// A folder the process may not read cannot be synced by it; that is all the
// process can do there.
bool SyncFolder(int dir)
{
    const Descriptor folder(
        Retrying([&] { return Posix().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
    if (!folder)
        return errno == EACCES;
    return Retrying([&] { return Posix().fsync(folder.Get()); }) == 0 || errno == EINVAL;
}

// renameat2's flags, which only Linux has.
constexpr unsigned int NoReplace = 1;
constexpr unsigned int Exchange = 2;

bool RenameNoReplace(int dir, const char* from, const char* to)
{
    const PosixCalls& calls = Posix();
    if (Retrying([&] { return calls.renameat2(dir, from, dir, to, NoReplace); }) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A hard link never replaces either; a file system without them gets a
    // rename after a last look.
    if (calls.linkat(dir, from, dir, to, 0) == 0) {
        calls.unlinkat(dir, from, 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat status = {};
    if (calls.fstatat(dir, to, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return Retrying([&] { return calls.renameat(dir, from, dir, to); }) == 0;
}

enum class SaveWay
{
    Create,  // nothing is there: a new file is put at the name
    Replace, // a new file takes the place of the old one
    InPlace, // the opened file itself is overwritten
};

} // namespace

InputFile::InputFile(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const auto place = Locate(native);
    struct stat status = {};
    Descriptor fd = place ? OpenAt(native, *place, O_RDONLY, status) : Descriptor();
    if (!fd || !file_.open(fd.Get(), QIODevice::ReadOnly | QIODevice::Unbuffered,
                           QFileDevice::AutoCloseHandle))
        throw FileOpenError(path);
    static_cast<void>(fd.Release());
    stamp_ = StampFrom(status);
    route_ = place->Route;
}

struct Replacement::Native
{
    QString Path;
    std::string NativePath;
    const ExpectedFile* Expected = nullptr;
    // The route this save keeps, and the folder and name it leads to.
    FileRoute Route;
    Descriptor Dir;
    std::string Name;
    Descriptor Target;
    struct stat Status = {};
    SaveWay Way = SaveWay::Create;
    // The new file, unnamed or named, for Create and Replace.
    Descriptor Unnamed;
    NamedFile Named{NewSuffix};
    // Over the whole write.
    const FileSizeSignalIgnored KeepRunning;

    [[noreturn]] void Refuse() const { throw FileCreateError(Path); }

    void Open(const FileRoute* route);
    void CheckRoute() const;
    void Prepare();
    bool NewFile(mode_t mode);
    int NewFd() const noexcept { return Unnamed ? Unnamed.Get() : Named.Fd(); }
    void WriteNew(std::span<const std::byte> contents, const DeviceFilter& through);
    bool Install();
    bool SwapIn(const struct stat& checked);
    FileStamp WriteInPlace(std::span<const std::byte> contents, const DeviceFilter& through);
    void Check(const struct stat& now) const;
};

void Replacement::Native::Open(const FileRoute* route)
{
    NativePath = QFile::encodeName(Path).toStdString();
    const std::string name = NameOf(NativePath);
    if (name.empty() || name == "." || name == "..")
        Refuse();
    auto place = Locate(NativePath);
    // A link that leads nowhere is no place to create a file, and none to
    // ask about.
    if (!place || place->Dangling)
        Refuse();
    if (route && !place->Route.SamePlace(*route))
        throw PlaceChangedError(Path, place->Route);
    Route = place->Route;
    struct stat there = {};
    if (Posix().fstatat(place->Folder.Get(), place->Name.c_str(), &there, AT_SYMLINK_NOFOLLOW) !=
        0) {
        if (errno != ENOENT || Route.ThroughLink)
            Refuse();
        Dir = std::move(place->Folder);
        Name = place->Name;
        Way = SaveWay::Create;
        return;
    }
    // A file made at a name chosen for a new one is nobody's to replace unasked.
    if (route && !route->Found)
        Refuse();
    Route.Found = true;
    // A file the process may not write is refused here by the kernel and
    // never replaced.
    Target = OpenAt(NativePath, *place, O_RDWR, Status);
    if (!Target)
        Refuse();
    Dir = std::move(place->Folder);
    Name = place->Name;
    struct stat folder = {};
    if (Posix().fstat(Dir.Get(), &folder) != 0)
        Refuse();
    // A link, another name of the same file, or a sticky folder that lets
    // only the owner rename: replacing would lose what the file is.
    const bool sticky = (folder.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 &&
                        Status.st_uid != ::geteuid() && folder.st_uid != ::geteuid();
    Way = Route.ThroughLink || Status.st_nlink > 1 || sticky ? SaveWay::InPlace : SaveWay::Replace;
    if (Way == SaveWay::InPlace && WritingClearsSetIdBits(Status))
        Refuse();
}

// The path must still lead where it led when the save started.
void Replacement::Native::CheckRoute() const
{
    const auto now = Locate(NativePath);
    if (!now || now->Dangling)
        Refuse();
    if (!now->Route.SamePlace(Route))
        throw PlaceChangedError(Path, now->Route);
}

bool Replacement::Native::NewFile(mode_t mode)
{
    Unnamed.Reset(OpenUnnamed(Dir.Get(), mode));
    return Unnamed || (UnnamedUnsupported() && Named.Create(Dir.Get(), Name, mode));
}

// Makes the new file; where it cannot be given the old one's owner, group,
// mode and attributes, the old file is overwritten instead.
void Replacement::Native::Prepare()
{
    if (Way == SaveWay::Create) {
        if (!NewFile(0666))
            Refuse();
        return;
    }
    if (Way != SaveWay::Replace)
        return;
    if (!NewFile(0600) || !CopyIdentity(Target.Get(), NewFd(), Status)) {
        Unnamed.Reset();
        Named.Remove();
        if (WritingClearsSetIdBits(Status))
            Refuse();
        Way = SaveWay::InPlace;
        return;
    }
    // A half-written file that others can see is for its owner alone until
    // it is whole; the mode it was given is put back then.
    if (Named.Named() && Posix().fchmod(Named.Fd(), 0600) != 0)
        Refuse();
}

void Replacement::Native::WriteNew(std::span<const std::byte> contents, const DeviceFilter& through)
{
    DescriptorDevice file(NewFd(), QIODevice::WriteOnly);
    QIODevice& device = through ? through(file) : file;
    WriteWhole(device, contents);
    if (Way == SaveWay::Replace && !KeepMode(NewFd(), Status))
        Refuse();
    if (!Flush(NewFd()))
        throw StreamWriteError();
}

// What is at the name now must still be what the caller expects there.
void Replacement::Native::Check(const struct stat& now) const
{
    if (!AsExpected(Target.Get(), now, Expected))
        throw FileChangedError(Path);
}

// Swaps the new file and the one at the name, then looks at what came out:
// a version written after the last look (`checked`) is swapped back and
// reported. False where the file system cannot swap, or nothing is there.
bool Replacement::Native::SwapIn(const struct stat& checked)
{
    const PosixCalls& calls = Posix();
    const auto swap = [&] {
        return Retrying([&] {
            return calls.renameat2(Dir.Get(), Named.Name(), Dir.Get(), Name.c_str(), Exchange);
        });
    };
    if (swap() != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == ENOENT)
            return false;
        Refuse();
    }
    // The rename itself changed the change time of what came out.
    struct stat out = {};
    const Descriptor old(Retrying([&] {
        return calls.openat(Dir.Get(), Named.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0);
    }));
    const bool asChecked = old && calls.fstat(old.Get(), &out) == 0 && S_ISREG(out.st_mode) &&
                           ((SameInode(out, checked) && out.st_size == checked.st_size &&
                             StampFrom(out).Modified == StampFrom(checked).Modified) ||
                            AsExpected(old.Get(), out, Expected));
    if (!asChecked) {
        if (swap() != 0)
            Named.Release(); // the other version stays under the new file's name
        throw FileChangedError(Path);
    }
    Named.Remove();
    return true;
}

bool Replacement::Native::Install()
{
    const PosixCalls& calls = Posix();
    const int fd = NewFd();
    if (Unnamed && !Named.LinkFrom(Dir.Get(), Name, fd)) {
        if (errno == EEXIST)
            return false;
        // No way to name it: a named copy instead.
        struct stat written = {};
        if (calls.fstat(fd, &written) != 0 || !Named.Create(Dir.Get(), Name, 0600) ||
            !CopyContents(fd, Named.Fd(), written.st_size) ||
            (Way == SaveWay::Replace && !CopyIdentity(Target.Get(), Named.Fd(), Status)) ||
            (Way == SaveWay::Create && calls.fchmod(Named.Fd(), written.st_mode & 07777) != 0) ||
            !Flush(Named.Fd()))
            return false;
    }
    CheckRoute();
    if (Way == SaveWay::Create) {
        if (!RenameNoReplace(Dir.Get(), Named.Name(), Name.c_str()))
            return false;
        Named.Release();
        if (!SyncFolder(Dir.Get()))
            throw StreamWriteError();
        return true;
    }
    struct stat now = {};
    if (calls.fstatat(Dir.Get(), Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        // Something else put there meanwhile: only a regular file is replaced.
        if (!S_ISREG(now.st_mode))
            return false;
        if (!SameInode(now, Status)) {
            const Descriptor other(Retrying([&] {
                return calls.openat(Dir.Get(), Name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            }));
            if (!other || calls.fstat(other.Get(), &now) != 0)
                return false;
            if (!AsExpected(other.Get(), now, Expected))
                throw FileChangedError(Path);
        } else if (calls.fstat(Target.Get(), &now) == 0) {
            Check(now);
        }
    }
    if (!SwapIn(now)) {
        if (Retrying([&] {
                return calls.renameat(Dir.Get(), Named.Name(), Dir.Get(), Name.c_str());
            }) != 0)
            return false;
        Named.Release();
    }
    if (!SyncFolder(Dir.Get()))
        throw StreamWriteError();
    return true;
}

FileStamp Replacement::Native::WriteInPlace(std::span<const std::byte> contents,
                                            const DeviceFilter& through)
{
    const PosixCalls& calls = Posix();
    const int fd = Target.Get();
    struct stat now = {};
    if (calls.fstat(fd, &now) != 0)
        throw StreamWriteError();
    Check(now);
    // The first and the last byte that differ: usually the colour block.
    const std::int64_t newSize = std::ssize(contents);
    const std::int64_t oldSize = now.st_size;
    const ByteRun run = DifferingRun(contents, oldSize, Expected,
                                     [&](std::byte* data, std::int64_t size, std::int64_t at) {
                                         return ReadFully(fd, data, size, at);
                                     });
    const std::int64_t first = run.First;
    const std::int64_t end = run.End;
    if (first >= end && newSize == oldSize)
        return StampFrom(now);

    // The old bytes of what is rewritten, to put back if the write fails: in
    // memory for a few, in a copy beside the file for more.
    std::vector<std::byte> oldBytes;
    NamedFile copy(CopySuffix);
    const bool small = newSize == oldSize && end - first <= SmallWrite;
    if (small) {
        oldBytes.resize(static_cast<std::size_t>(end - first));
        if (ReadFully(fd, oldBytes.data(), end - first, first) != end - first)
            throw StreamWriteError();
    } else if (!copy.Create(Dir.Get(), Name, 0600) || !CopyContents(fd, copy.Fd(), oldSize) ||
               !Flush(copy.Fd()) || !SyncFolder(Dir.Get())) {
        Refuse();
    }
    // A version written while the old bytes were read is neither in what
    // would be put back nor to be overwritten unasked. From this last look to
    // the write itself, another program's write would still be merged with
    // this one: nothing short of a lock the other program honours closes that.
    CheckRoute();
    struct stat read = {};
    if (calls.fstat(fd, &read) != 0)
        throw StreamWriteError();
    if (StampFrom(read) != StampFrom(now))
        throw FileChangedError(Path);
    const auto restore = [&] {
        const bool restored = small ? WriteAll(fd, oldBytes.data(), std::ssize(oldBytes), first)
                                    : (Retrying([&] {
                                           return calls.ftruncate(fd, static_cast<off_t>(oldSize));
                                       }) == 0 &&
                                       CopyContents(copy.Fd(), fd, oldSize) && Flush(fd));
        // Without the old contents back in the file, their copy stays.
        if (!restored)
            copy.Release();
    };
    try {
        DescriptorDevice file(fd, QIODevice::WriteOnly);
        if (!file.seek(first))
            throw StreamWriteError();
        QIODevice& device = through ? through(file) : file;
        for (std::int64_t at = first; at < end;) {
            const qint64 n =
                device.write(reinterpret_cast<const char*>(contents.data()) + at, end - at);
            if (n <= 0)
                throw StreamWriteError();
            at += n;
        }
        if ((newSize < oldSize &&
             Retrying([&] { return calls.ftruncate(fd, static_cast<off_t>(newSize)); }) != 0) ||
            !Flush(fd))
            throw StreamWriteError();
    } catch (...) {
        restore();
        throw;
    }
    if (!KeepMode(fd, Status))
        Refuse();
    // Written and on disk: a stamp that cannot be read is left unknown, and
    // the next save compares the bytes instead.
    if (calls.fstat(fd, &now) != 0)
        return FileStamp{};
    return StampFrom(now);
}

Replacement::Replacement(const QString& path, const ExpectedFile* expected, const FileRoute* route)
    : native_(std::make_unique<Native>())
{
    native_->Path = path;
    native_->Expected = expected;
    native_->Open(route);
    route_ = native_->Route;
    native_->Prepare();
}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents, const DeviceFilter& through)
{
    Native& native = *native_;
    if (native.Way == SaveWay::InPlace)
        return native.WriteInPlace(contents, through);
    native.WriteNew(contents, through);
    struct stat written = {};
    if (Posix().fstat(native.NewFd(), &written) != 0)
        throw StreamWriteError();
    if (!native.Install())
        throw FileCreateError(native.Path);
    route_.Found = true;
    return StampFrom(written);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat status = {};
    if (Posix().fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, 0) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    return StampFrom(status);
}

std::vector<LeftOver> LeftOversOf(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const auto place = Locate(native);
    std::vector<LeftOver> found;
    if (!place || place->Dangling)
        return found;
    const Descriptor listed(Retrying([&] {
        return Posix().openat(place->Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }));
    DIR* const folder = listed ? ::fdopendir(::dup(listed.Get())) : nullptr;
    if (!folder)
        return found;
    const std::string shownFolder =
        DirectoryOf(QFile::encodeName(place->Route.Target).toStdString());
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        for (const char* suffix : {CopySuffix, NewSuffix}) {
            const std::size_t tail = 1 + RandomLength + 1 + std::strlen(suffix);
            if (entryName.size() <= tail || !entryName.ends_with(suffix) ||
                entryName[entryName.size() - tail] != '.' ||
                Shortened(place->Name, tail) != entryName.substr(0, entryName.size() - tail))
                continue;
            found.push_back(
                {QFile::decodeName(Joined(shownFolder, entryName).c_str()), suffix == CopySuffix});
        }
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end(),
              [](const LeftOver& a, const LeftOver& b) { return a.Path < b.Path; });
    return found;
}

std::optional<FileRoute> RouteOf(const QString& path)
{
    auto place = Locate(QFile::encodeName(path).toStdString());
    if (!place)
        return std::nullopt;
    return std::move(place->Route);
}

} // namespace platform
