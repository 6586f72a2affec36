#include "posix/Place.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#if defined(PLUMBRIGHT_HAVE_FSTATFS)
#include <sys/vfs.h>
#endif

namespace platform::posix {

namespace {

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

#if defined(O_PATH)
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// File systems that number their files anew at each mount, or as their
// cache forgets them: FAT, exFAT, and what FUSE serves.
bool KeepsNumbers([[maybe_unused]] int folder)
{
#if defined(PLUMBRIGHT_HAVE_FSTATFS)
    constexpr std::array<decltype(statfs::f_type), 3> MadeUp = {
        0x4d44 /* FAT */, 0x2011BAB0 /* exFAT */, 0x65735546 /* FUSE */};
    struct statfs system = {};
    return Posix().fstatfs(folder, &system) != 0 ||
           std::find(MadeUp.begin(), MadeUp.end(), system.f_type) == MadeUp.end();
#else
    return true;
#endif
}

} // namespace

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
                         status.st_uid != calls.geteuid() && status.st_uid != folderStatus.st_uid;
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

} // namespace platform::posix
