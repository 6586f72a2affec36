#include "FileAccess.h"
#include "PlatformErrors.h"
#include "SaveSteps.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

namespace platform {

namespace {

// Fewer differing bytes than this go to disk in one write, which no failure
// leaves half done (it stays within the smallest sector); more are written
// only while a copy of the old contents is kept.
constexpr std::int64_t SmallWrite = 512;

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return fd_; }
    void Reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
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

FileStamp StampFrom(const struct stat& status)
{
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    FileStamp stamp;
    stamp.Size = static_cast<std::int64_t>(status.st_size);
    stamp.Modified = nanoseconds(status.st_mtim);
    stamp.Changed = nanoseconds(status.st_ctim);
    stamp.Volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.Index = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

bool SameInode(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
            return ::pwrite(fd, data, static_cast<std::size_t>(size), static_cast<off_t>(at));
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
            return ::pread(fd, data + done, static_cast<std::size_t>(size - done),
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
#if defined(__linux__)
    while (done < size) {
        auto in = static_cast<off_t>(done);
        off_t out = in;
        const ssize_t n = Retrying([&] {
            return ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - done), 0);
        });
        if (n <= 0)
            break;
        done += n;
    }
#endif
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

// A QIODevice of the process's own on an open descriptor, which stays open.
class DescriptorDevice
{
public:
    DescriptorDevice(int fd, QIODevice::OpenMode mode)
    {
        if (!file_.open(fd, mode | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            throw StreamWriteError();
    }
    QFile& Get() noexcept { return file_; }

private:
    QFile file_;
};

// Compares a file with what the caller expects there; true when it may be
// overwritten.
bool AsExpected(int fd, const struct stat& status, const ExpectedFile* expected)
{
    if (!expected || StampFrom(status) == expected->Stamp)
        return true;
    if (!expected->Unchanged)
        return false;
    // Everything else reads and writes at given offsets or seeks first.
    DescriptorDevice device(fd, QIODevice::ReadOnly);
    return device.Get().seek(0) && expected->Unchanged(device.Get());
}

std::string RandomName()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".save-";
    for (int i = 0; i < 8; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int{sizeof Letters - 1})];
    return name + ".tmp";
}

// A file beside the target that nothing else uses, removed again unless it was
// put in the target's place. Short, so that any target name leaves room for it.
class NamedFile
{
public:
    NamedFile() = default;
    ~NamedFile() { Remove(); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    bool Create(int dir, mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = RandomName();
            const int fd = Retrying([&] {
                return ::openat(dir, name.c_str(),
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
    bool LinkFrom(int dir, int unnamed)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = RandomName();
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
    // The name now belongs to the target.
    void Release() noexcept { name_.clear(); }
    void Remove() noexcept
    {
        if (!name_.empty())
            ::unlinkat(dir_, name_.c_str(), 0);
        name_.clear();
    }

    // Gives an unnamed file a name. Linking it by its descriptor needs a
    // capability that few processes have, linking it through /proc needs
    // /proc: false when neither works, and the caller copies it instead.
    static bool LinkUnnamed(int fd, int dir, const char* name)
    {
#if defined(__linux__)
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        std::array<char, 32> self{};
        std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, self.data(), dir, name, AT_SYMLINK_FOLLOW) == 0)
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

private:
    Descriptor fd_;
    int dir_ = -1;
    std::string name_;
};

// An unnamed file in the folder where the file system has them, so that a
// process killed while saving leaves nothing behind; -1 when it has not.
int OpenUnnamed([[maybe_unused]] int dir, [[maybe_unused]] mode_t mode)
{
#if defined(O_TMPFILE)
    return Retrying([&] { return ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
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
bool Carried(const char* name)
{
    return std::strcmp(name, "security.capability") != 0;
}

// Gives `to` the owner, group, attributes and mode of the file open as `from`
// (its descriptor: not whatever the path names by now). False when any of them
// did not take, so that replacing would change what the file is.
bool CopyIdentity([[maybe_unused]] int from, int to, const struct stat& status)
{
    // Owner and group first, because changing them clears the set-id bits.
    if (::fchown(to, status.st_uid, status.st_gid) != 0)
        ::fchown(to, static_cast<uid_t>(-1), status.st_gid);
    bool kept = true;
#if defined(__linux__)
    std::vector<char> names(1024);
    ssize_t length = 0;
    while ((length = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    std::vector<char> value;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char* name = &names[static_cast<std::size_t>(at)];
        if (!Carried(name))
            continue;
        ssize_t got = -1;
        for (int attempt = 0; attempt < 4 && got < 0; ++attempt) {
            const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
            if (size < 0)
                break;
            value.resize(static_cast<std::size_t>(size));
            got = ::fgetxattr(from, name, value.data(), value.size());
            if (got < 0 && errno != ERANGE)
                break;
        }
        if (got < 0)
            continue;
        // The attributes a user sets and the access lists must arrive; the
        // system's own (a security label, say) stay as the new file has them
        // where the process may not set them.
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0 &&
            (std::strncmp(name, "user.", 5) == 0 ||
             std::strncmp(name, "system.posix_acl_", 17) == 0))
            kept = false;
    }
#endif
    ::fchmod(to, status.st_mode & 07777);
    struct stat now = {};
    return kept && ::fstat(to, &now) == 0 && now.st_uid == status.st_uid &&
           now.st_gid == status.st_gid && (now.st_mode & 07777) == (status.st_mode & 07777);
}

// Writing may clear the set-id bits; they are put back where the process may.
void KeepMode(int fd, const struct stat& status)
{
    struct stat now = {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (status.st_mode & 07777))
        ::fchmod(fd, status.st_mode & 07777);
}

bool Flush(int fd)
{
    return Retrying([&] { return ::fdatasync(fd); }) == 0;
}

bool RenameNoReplace(int dir, const char* from, const char* to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    if (::syscall(SYS_renameat2, dir, from, dir, to, 1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A hard link never replaces either; a file system without them gets a
    // rename after a last look.
    if (::linkat(dir, from, dir, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat status = {};
    if (::fstatat(dir, to, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(dir, from, dir, to) == 0;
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

enum class SaveWay
{
    Create,  // nothing is there: a new file is put at the name
    Replace, // a new file takes the place of the old one
    InPlace, // the opened file itself is overwritten
};

} // namespace

InputFile::InputFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may do something of its own.
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        throw FileOpenError(path);
    // Without O_NONBLOCK a pipe put there since would hold the open until a
    // writer came.
    const int fd = Retrying(
        [&] { return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0)
        throw FileOpenError(path);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        !file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileOpenError(path);
    }
    stamp_ = StampFrom(status);
}

struct Replacement::Native
{
    QString Path;
    std::string Name;
    const ExpectedFile* Expected = nullptr;
    Descriptor Dir;
    Descriptor Target;
    struct stat Status = {};
    SaveWay Way = SaveWay::Create;
    // The new file, unnamed or named, for Create and Replace.
    Descriptor Unnamed;
    NamedFile Named;
    // Over the whole write.
    const FileSizeSignalIgnored KeepRunning;

    [[noreturn]] void Refuse() const { throw FileCreateError(Path); }

    void Open();
    void Prepare();
    bool NewFile(mode_t mode);
    int NewFd() const noexcept { return Unnamed ? Unnamed.Get() : Named.Fd(); }
    void WriteNew(std::span<const std::byte> contents, const DeviceFilter& through);
    bool Install();
    FileStamp WriteInPlace(std::span<const std::byte> contents, const DeviceFilter& through);
    void Check(const struct stat& now) const;
};

// Opens the path as the kernel does, its protections of links included; the
// name itself is looked at only to know what the opened file is to it.
void Replacement::Native::Open()
{
    const std::string native = QFile::encodeName(Path).toStdString();
    Name = NameOf(native);
    if (Name.empty() || Name == "." || Name == "..")
        Refuse();
#if defined(O_PATH)
    constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    Dir.Reset(Retrying([&] { return ::open(DirectoryOf(native).c_str(), DirectoryFlags); }));
    if (!Dir)
        Refuse();
    struct stat followed = {};
    if (::fstatat(Dir.Get(), Name.c_str(), &followed, 0) != 0) {
        // Nothing there. A dangling link is no place to create a file.
        struct stat self = {};
        if (errno != ENOENT || ::fstatat(Dir.Get(), Name.c_str(), &self, AT_SYMLINK_NOFOLLOW) == 0)
            Refuse();
        Way = SaveWay::Create;
        return;
    }
    // Looked at before it is opened, as for reading; a file the process may
    // not write is refused here by the kernel and never replaced.
    if (!S_ISREG(followed.st_mode))
        Refuse();
    Target.Reset(Retrying([&] {
        return ::openat(Dir.Get(), Name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }));
    if (!Target || ::fstat(Target.Get(), &Status) != 0 || !S_ISREG(Status.st_mode) ||
        ::fcntl(Target.Get(), F_SETFL, ::fcntl(Target.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        Refuse();
    struct stat self = {};
    if (::fstatat(Dir.Get(), Name.c_str(), &self, AT_SYMLINK_NOFOLLOW) != 0)
        Refuse();
    struct stat folder = {};
    if (::fstat(Dir.Get(), &folder) != 0)
        Refuse();
    // A link, another name of the same file, or a sticky folder that lets
    // only the owner rename: replacing would lose what the file is.
    const bool sticky = (folder.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 &&
                        Status.st_uid != ::geteuid() && folder.st_uid != ::geteuid();
    Way = !SameInode(self, Status) || Status.st_nlink > 1 || sticky ? SaveWay::InPlace
                                                                    : SaveWay::Replace;
}

bool Replacement::Native::NewFile(mode_t mode)
{
    Unnamed.Reset(OpenUnnamed(Dir.Get(), mode));
    return Unnamed || (UnnamedUnsupported() && Named.Create(Dir.Get(), mode));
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
        Way = SaveWay::InPlace;
        return;
    }
    // A half-written file that others can see is for its owner alone until
    // it is whole; the mode it was given is put back then.
    if (Named.Named())
        ::fchmod(Named.Fd(), 0600);
}

void Replacement::Native::WriteNew(std::span<const std::byte> contents, const DeviceFilter& through)
{
    DescriptorDevice file(NewFd(), QIODevice::WriteOnly);
    QIODevice& device = through ? through(file.Get()) : file.Get();
    WriteWhole(device, contents);
    if (Way == SaveWay::Replace)
        KeepMode(NewFd(), Status);
    if (!Flush(NewFd()))
        throw StreamWriteError();
}

// What is at the name now must still be what the caller expects there.
void Replacement::Native::Check(const struct stat& now) const
{
    if (!AsExpected(Target.Get(), now, Expected))
        throw FileChangedError(Path);
}

bool Replacement::Native::Install()
{
    const int fd = NewFd();
    if (Unnamed && !Named.LinkFrom(Dir.Get(), fd)) {
        if (errno == EEXIST)
            return false;
        // No way to name it: a named copy instead.
        struct stat written = {};
        if (::fstat(fd, &written) != 0 || !Named.Create(Dir.Get(), 0600) ||
            !CopyContents(fd, Named.Fd(), written.st_size) ||
            (Way == SaveWay::Replace && !CopyIdentity(Target.Get(), Named.Fd(), Status)) ||
            (Way == SaveWay::Create && ::fchmod(Named.Fd(), written.st_mode & 07777) != 0) ||
            !Flush(Named.Fd()))
            return false;
    }
    if (Way == SaveWay::Create) {
        if (!RenameNoReplace(Dir.Get(), Named.Name(), Name.c_str()))
            return false;
        Named.Release();
        return true;
    }
    struct stat now = {};
    if (::fstatat(Dir.Get(), Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        // Something else put there meanwhile: only a regular file is replaced.
        if (!S_ISREG(now.st_mode))
            return false;
        if (!SameInode(now, Status)) {
            const Descriptor other(Retrying([&] {
                return ::openat(Dir.Get(), Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            }));
            if (!other || ::fstat(other.Get(), &now) != 0)
                return false;
            if (!AsExpected(other.Get(), now, Expected))
                throw FileChangedError(Path);
        } else if (::fstat(Target.Get(), &now) == 0) {
            Check(now);
        }
    }
    if (::renameat(Dir.Get(), Named.Name(), Dir.Get(), Name.c_str()) != 0)
        return false;
    Named.Release();
    return true;
}

FileStamp Replacement::Native::WriteInPlace(std::span<const std::byte> contents,
                                            const DeviceFilter& through)
{
    const int fd = Target.Get();
    struct stat now = {};
    if (::fstat(fd, &now) != 0)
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
    // memory for a few, in a named copy beside the file for more.
    std::vector<std::byte> oldBytes;
    NamedFile copy;
    const bool small = newSize == oldSize && end - first <= SmallWrite;
    if (small) {
        oldBytes.resize(static_cast<std::size_t>(end - first));
        if (ReadFully(fd, oldBytes.data(), end - first, first) != end - first)
            throw StreamWriteError();
    } else if (!copy.Create(Dir.Get(), 0600) || !CopyContents(fd, copy.Fd(), oldSize) ||
               !Flush(copy.Fd())) {
        Refuse();
    }
    const auto restore = [&] {
        const bool restored = small ? WriteAll(fd, oldBytes.data(), std::ssize(oldBytes), first)
                                    : (::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 &&
                                       CopyContents(copy.Fd(), fd, oldSize) && Flush(fd));
        // Without the old contents back in the file, their copy stays.
        if (!restored)
            copy.Release();
    };
    try {
        DescriptorDevice file(fd, QIODevice::WriteOnly);
        if (!file.Get().seek(first))
            throw StreamWriteError();
        QIODevice& device = through ? through(file.Get()) : file.Get();
        for (std::int64_t at = first; at < end;) {
            const qint64 n =
                device.write(reinterpret_cast<const char*>(contents.data()) + at, end - at);
            if (n <= 0)
                throw StreamWriteError();
            at += n;
        }
        if ((newSize < oldSize && ::ftruncate(fd, static_cast<off_t>(newSize)) != 0) || !Flush(fd))
            throw StreamWriteError();
    } catch (...) {
        restore();
        throw;
    }
    KeepMode(fd, Status);
    if (::fstat(fd, &now) != 0)
        throw StreamWriteError();
    return StampFrom(now);
}

Replacement::Replacement(const QString& path, const ExpectedFile* expected,
                         const FileRoute* /*route*/)
    : native_(std::make_unique<Native>())
{
    native_->Path = path;
    native_->Expected = expected;
    native_->Open();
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
    if (::fstat(native.NewFd(), &written) != 0)
        throw StreamWriteError();
    if (!native.Install())
        throw FileCreateError(native.Path);
    return StampFrom(written);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return StampFrom(status);
}

std::optional<FileRoute> RouteOf(const QString& path)
{
    FileRoute route;
    route.TargetName = path;
    route.Target = path;
    return route;
}

} // namespace platform
