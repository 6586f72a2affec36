#include "FileAccess.h"
#include "PlatformErrors.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace platform {

namespace {

// Enough for any chain of links a system itself would follow.
constexpr int MaxLinks = 40;

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return fd_; }
    void Reset(int fd) noexcept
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

// Follows the links that the last part of the path names, so the file they
// lead to is replaced and the links stay. Sets `existing` when a regular file
// is there; returns nothing when anything else is, or the links go round.
std::optional<std::string> ReplaceableTarget(std::string path, std::optional<struct stat>& existing)
{
    for (int hops = 0; hops <= MaxLinks; ++hops) {
        struct stat status = {};
        if (::lstat(path.c_str(), &status) != 0)
            return errno == ENOENT ? std::optional(path) : std::nullopt;
        if (S_ISREG(status.st_mode)) {
            existing = status;
            return path;
        }
        if (!S_ISLNK(status.st_mode))
            return std::nullopt;
        std::vector<char> target(
            static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return std::nullopt;
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (!next.starts_with('/'))
            next = DirectoryOf(path).append(1, '/').append(next);
        path = std::move(next);
    }
    return std::nullopt;
}

std::string RandomSuffix()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = Letters[QRandomGenerator::global()->bounded(int{sizeof Letters - 1})];
    return suffix;
}

// A name beside the target that nothing else uses: the new contents live there
// only between the link and the rename, or while a file system without
// unnamed files is being written.
std::string TemporaryName(const std::string& target)
{
    return DirectoryOf(target) + "/." + NameOf(target) + '.' + RandomSuffix();
}

void KeepMetadata(int fd, const std::string& original, const struct stat& status)
{
    // Best effort: what the process may not set stays as a new file has it.
    // Owner and group first, because changing them clears the set-id bits.
    if (::fchown(fd, status.st_uid, status.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0) {
        // Neither: the file keeps the owner and group it was made with.
    }
    ::fchmod(fd, status.st_mode & 07777);
#if defined(__linux__)
    // The access control list is one of these attributes.
    std::vector<char> names(1024);
    ssize_t length = 0;
    while ((length = ::listxattr(original.c_str(), names.data(), names.size())) < 0 &&
           errno == ERANGE)
        names.resize(names.size() * 4);
    std::vector<char> value;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char* name = &names[static_cast<std::size_t>(at)];
        const ssize_t size = ::getxattr(original.c_str(), name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(original.c_str(), name, value.data(), value.size());
        if (got >= 0)
            ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
    }
#else
    (void)original;
#endif
}

// The new contents, in an unnamed file where the file system has them, so
// that a process killed while saving leaves nothing behind.
class NewContents
{
public:
    // `replacing`: an existing file's mode is set later, so until then a named
    // file with its contents is for the owner alone.
    NewContents(const QString& path, const std::string& target, bool replacing)
        : target_(target), fd_(OpenUnnamed(target))
    {
        if (!fd_ && UnnamedUnsupported())
            OpenNamed(replacing ? 0600 : 0666);
        if (!fd_)
            throw FileCreateError(path);
    }

    ~NewContents()
    {
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    NewContents(const NewContents&) = delete;
    NewContents& operator=(const NewContents&) = delete;

    int Fd() const noexcept { return fd_.Get(); }

    // Puts the contents in place of the target; false when that failed.
    bool Install()
    {
        if (name_.empty() && !Link())
            return false;
        if (::rename(name_.c_str(), target_.c_str()) != 0)
            return false;
        name_.clear();
        return true;
    }

private:
    static int OpenUnnamed([[maybe_unused]] const std::string& target)
    {
#if defined(O_TMPFILE)
        return Retrying([&] {
            return ::open(DirectoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        });
#else
        errno = EOPNOTSUPP;
        return -1;
#endif
    }

    static bool UnnamedUnsupported() noexcept
    {
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    }

    void OpenNamed(mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName(target_);
            const int fd = Retrying(
                [&] { return ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode); });
            if (fd >= 0) {
                fd_.Reset(fd);
                name_ = std::move(name);
                return;
            }
            if (errno != EEXIST)
                return;
        }
    }

    bool Link()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName(target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    std::string target_;
    Descriptor fd_;
    std::string name_;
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
    Native(const QString& path, std::string target, std::optional<struct stat> existing)
        : path(path), target(std::move(target)), existing(existing),
          contents(path, this->target, existing.has_value())
    {
        if (!file.open(contents.Fd(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle))
            throw FileCreateError(path);
    }

    const QString path;
    const std::string target;
    const std::optional<struct stat> existing;
    // Over the whole write, which the caller does through the device.
    const FileSizeSignalIgnored keepRunning;
    NewContents contents;
    QFile file;
};

Replacement::Replacement(const QString& path, const ExpectedFile* /*expected*/)
{
    std::optional<struct stat> existing;
    auto target = ReplaceableTarget(QFile::encodeName(path).toStdString(), existing);
    if (!target)
        throw FileCreateError(path);
    native_ = std::make_unique<Native>(path, std::move(*target), existing);
}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents, const DeviceFilter& through)
{
    Native& native = *native_;
    QIODevice& device = through ? through(native.file) : native.file;
    const auto size = static_cast<qint64>(contents.size());
    qint64 done = 0;
    while (done < size) {
        const qint64 n =
            device.write(reinterpret_cast<const char*>(contents.data()) + done, size - done);
        if (n <= 0)
            throw StreamWriteError();
        done += n;
    }
    const int fd = native.contents.Fd();
    native.file.close();
    if (native.existing)
        KeepMetadata(fd, native.target, *native.existing);
    struct stat written = {};
    if (Retrying([&] { return ::fdatasync(fd); }) != 0 || ::fstat(fd, &written) != 0)
        throw StreamWriteError();
    if (!native.contents.Install())
        throw FileCreateError(native.path);
    return StampFrom(written);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return StampFrom(status);
}

} // namespace platform
