#include "posix/Target.h"

#include "PlatformErrors.h"
#include "posix/Calls.h"
#include "posix/Identity.h"
#include "posix/Place.h"

#include <QFile>
#include <fcntl.h>
#include <utility>

namespace platform::posix {

Target FindTarget(const QString& path, const ExpectedFile* expected, const FileRoute* route)
{
    Target target;
    target.Path = path;
    target.NativePath = QFile::encodeName(path).toStdString();
    const std::string name = NameOf(target.NativePath);
    if (name.empty() || name == "." || name == "..")
        target.Refuse();
    auto place = Locate(target.NativePath);
    if (const QString why = place ? RefusalOf(*place) : QString(); !why.isEmpty())
        throw FileCreateError(path, why);
    // A link that leads nowhere is no place to create a file, and none to
    // ask about.
    if (!place || place->Dangling)
        target.Refuse();
    if (route && !place->Route.SamePlace(*route))
        throw PlaceChangedError(path, place->Route);
    target.Route = place->Route;
    if (!place->Route.Found) {
        if (target.Route.ThroughLink)
            target.Refuse();
        target.Dir = std::move(place->Folder);
        target.Name = place->Name;
        target.Way = SaveWay::Create;
        return target;
    }
    // A file made at a name chosen for a new one is nobody's to replace unasked.
    if (route && !route->Found)
        target.Refuse();
    target.Route.Found = true;
    // A file the process may not write is refused here by the kernel and
    // never replaced.
    target.File = OpenAt(*place, O_RDWR, target.Status);
    if (!target.File)
        target.Refuse();
    target.Dir = std::move(place->Folder);
    target.Name = place->Name;
    const struct stat& status = target.Status;
    const struct stat& folder = place->FolderStatus;
    // A link, another name of the same file, or a sticky folder that lets
    // only the owner rename: replacing would lose what the file is.
    const uid_t self = Posix().geteuid();
    const bool sticky = (folder.st_mode & S_ISVTX) != 0 && self != 0 && status.st_uid != self &&
                        folder.st_uid != self;
    target.Way = target.Route.ThroughLink || status.st_nlink > 1 || sticky ? SaveWay::InPlace
                                                                           : SaveWay::Replace;
    // Another file put at the name since (a hard link to another file with the
    // same bytes, say) is replaced: written over, its other names would
    // change too. Where files are numbered anew at each mount, the number
    // tells nothing, and no file there has two names.
    target.OtherFile =
        expected && target.Route.NumbersKept && !StampFrom(status).SameFile(expected->Stamp);
    if (target.OtherFile)
        target.Way = SaveWay::Replace;
    if (target.Way == SaveWay::InPlace && WritingClearsSetIdBits(status))
        target.Refuse();
    return target;
}

void CheckRoute(const Target& target)
{
    const auto now = Locate(target.NativePath);
    if (const QString why = now ? RefusalOf(*now) : QString(); !why.isEmpty())
        throw FileCreateError(target.Path, why);
    if (!now || now->Dangling)
        target.Refuse();
    if (!now->Route.SamePlace(target.Route))
        throw PlaceChangedError(target.Path, now->Route);
}

bool AsExpected(int fd, const struct stat& status, const ExpectedFile* expected)
{
    if (!expected || StampFrom(status) == expected->Stamp)
        return true;
    if (!expected->Unchanged)
        return false;
    DescriptorDevice device(fd, QIODevice::ReadOnly);
    return expected->Unchanged(device);
}

FileStamp IdentityOf(const struct stat& status)
{
    FileStamp stamp;
    stamp.Volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.Index = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

} // namespace platform::posix
