/*
 * Resolves a path to the folder and name it ends at, and opens the file found there. Locate walks
 * to the parent folder, looks at the last name and, while that is a link, walks on from the folder
 * that holds the link. It gives nullopt when the path could not be walked or looked at, and a
 * Place marked Dangling, with no folder held, when a link was the obstacle. OpenAt relies on the
 * folder descriptor and the status that Locate stored, so the two work on the same file or not at
 * all.
 */
#include "posix/Place.h"

#include "PathPieces.h"
#include "posix/Walk.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(PLUMBRIGHT_HAVE_FSTATFS)
#include <sys/vfs.h>
#endif

namespace platform::posix {

namespace {

std::int64_t Nanoseconds(const timespec& time)
{
    // The cast comes before the multiplication, so that a 32-bit time_t cannot overflow: 2 s and 5
    // ns give 2,000,000,005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What holds a folder: the kind of file system, and whether it keeps the
// numbers of its files. FAT, exFAT and what FUSE serves number them anew at
// each mount, or as their cache forgets them.
struct System
{
    std::uint64_t Kind = 0;
    bool KeepsNumbers = true;
};

System SystemOf([[maybe_unused]] int folder)
{
#if defined(PLUMBRIGHT_HAVE_FSTATFS)
    constexpr std::array<decltype(statfs::f_type), 3> MadeUp = {
        0x4d44 /* FAT */, 0x2011BAB0 /* exFAT */, 0x65735546 /* FUSE */};
    struct statfs system = {};
    // A failed call reads as kind 0 with numbers kept, the same answer as in a build without
    // fstatfs.
    if (Posix().fstatfs(folder, &system) != 0)
        return {};
    return {static_cast<std::uint64_t>(system.f_type),
            std::find(MadeUp.begin(), MadeUp.end(), system.f_type) == MadeUp.end()};
#else
    return {};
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
    // Only whole seconds are read here, so two changes within one second get equal times.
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
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string DirectoryOf(const std::string& path)
{
    // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result is never empty.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // A path that ends in a slash has an empty name: "a/" gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name)
{
    // "/" and "a" give "/a", not "//a".
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

std::optional<Place> Locate(const std::string& path)
{
    std::string full = path;
    // The walk below starts from an empty Reached, which offers no folder to be relative to, so a
    // relative path gets the working folder in front.
    if (!path.starts_with('/')) {
        std::string working;
        if (!Posix().getcwd(working))
            return std::nullopt;
        full = Joined(working, path);
    }
    const std::string name = NameOf(full);
    Walk walk;
    Place place;
    // Moves place out, so calling it must be the last thing Locate does. It reads walk.Refused at
    // the time of the call, and shows the path as it was given because no end was reached.
    const auto refused = [&] {
        place.Dangling = true;
        place.Refused = walk.Refused;
        place.Route.Target = QFile::decodeName(path.c_str());
        place.Name = name;
        return std::optional<Place>(std::move(place));
    };
    auto folder = walk.Folder(Reached(), DirectoryOf(full));
    // A forbidden link among the folders is reported to the caller; other failures on the way
    // there give nullopt.
    if (!folder)
        return walk.Refused.empty() ? std::nullopt : refused();
    const System holds = SystemOf(folder->Fd.Get());
    place.Route.Folder = IdOf(folder->Status);
    place.Route.FolderSystem = holds.Kind;
    place.Route.NumbersKept = holds.KeepsNumbers;
    Entry entry;
    // A name that cannot be looked at is not known to be no link.
    if (!Walk::Look(folder->Fd.Get(), name, entry))
        return std::nullopt;
    // A name with nothing at it is still a place, with its folder held open, so that a file can be
    // created there.
    if (!entry.Found || !S_ISLNK(entry.Status.st_mode)) {
        place.Route.Found = entry.Found;
        place.Route.TargetFolder = place.Route.Folder;
        place.Route.TargetSystem = holds.Kind;
        place.Route.TargetName = QFile::decodeName(name.c_str());
        place.Route.Target = QFile::decodeName(Joined(folder->Text, name).c_str());
        place.Status = entry.Status;
        place.FolderStatus = folder->Status;
        place.Folder = std::move(folder->Fd);
        place.Name = name;
        return place;
    }
    place.Route.ThroughLink = true;
    // Link after link to what they lead to; each of them must be one that
    // is followed to that.
    std::vector<std::pair<struct stat, std::string>> links;
    std::string at = name;
    while (entry.Found && S_ISLNK(entry.Status.st_mode)) {
        links.emplace_back(entry.Status, Joined(folder->Text, at));
        const std::string text = entry.LinkText;
        at = NameOf(text);
        // A text ending in a slash, "." or ".." names a folder, which cannot be the file looked
        // for.
        if (!walk.Follow() || text.empty() || at.empty() || at == "." || at == "..")
            return refused();
        // The text counts from the folder that holds the link: "b" stays in it, "../x/b" goes
        // through "../x", and "/x/b" starts again at the root.
        auto next =
            walk.Folder(*folder, text.find('/') == std::string::npos ? "." : DirectoryOf(text));
        if (!next)
            return walk.Dangling || !walk.Refused.empty() ? refused() : std::nullopt;
        folder = std::move(next);
        if (!Walk::Look(folder->Fd.Get(), at, entry))
            return std::nullopt;
    }
    // Unlike a plain name that is absent, a link to an absent name is no place to create a file.
    if (!entry.Found)
        return refused();
    // This waits until the chain has ended, because the rule needs the owner of the final file:
    // each link must belong to this user, to root or to that owner.
    for (const auto& [link, linkPath] : links)
        if (!MayFollow(link, entry.Status.st_uid)) {
            walk.Refused = linkPath;
            return refused();
        }
    const System target = SystemOf(folder->Fd.Get());
    // The link's folder and the file's folder may be on different file systems, and both must keep
    // their numbers.
    place.Route.NumbersKept = place.Route.NumbersKept && target.KeepsNumbers;
    place.Route.TargetFolder = IdOf(folder->Status);
    place.Route.TargetSystem = target.Kind;
    place.Route.TargetName = QFile::decodeName(at.c_str());
    place.Route.Target = QFile::decodeName(Joined(folder->Text, at).c_str());
    place.Route.Found = true;
    place.Status = entry.Status;
    place.FolderStatus = folder->Status;
    place.Folder = std::move(folder->Fd);
    place.Name = at;
    return place;
}

QString RefusalOf(const Place& place)
{
    if (!place.Refused.empty())
        return QStringLiteral("%1 is another user's link to what is not theirs")
            .arg(QFile::decodeName(place.Refused.c_str()));
    // Anything but a regular file is refused as it always was.
    if (place.Route.ThroughLink && !place.Dangling && S_ISREG(place.Status.st_mode) &&
        !HasTrackExtension(QFile::decodeName(place.Name.c_str()), PathSyntax::Posix))
        return QStringLiteral("it leads to %1, which is not named as a track")
            .arg(place.Route.Target);
    return {};
}

Descriptor OpenAt(const Place& place, int flags, struct stat& status)
{
    const PosixCalls& calls = Posix();
    if (place.Dangling || !place.Route.Found || !S_ISREG(place.Status.st_mode))
        return Descriptor();
    Descriptor fd(Retrying([&] {
        return calls.openat(place.Folder.Get(), place.Name.c_str(),
                            flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    }));
    // The status comes from the open descriptor, so the file checked is the one handed back even
    // if the name changes again. It may be filled in on failure too, so callers test the
    // descriptor first.
    if (!fd || calls.fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !SameInode(status, place.Status))
        return Descriptor();
    // Flags that could not be read are not set: -1 would turn on appending.
    const int opened = calls.fcntl(fd.Get(), F_GETFL, 0);
    // O_NONBLOCK was for the open alone and is cleared before the descriptor is used.
    if (opened == -1 || calls.fcntl(fd.Get(), F_SETFL, opened & ~O_NONBLOCK) != 0)
        return Descriptor();
    return fd;
}

} // namespace platform::posix
