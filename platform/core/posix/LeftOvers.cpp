// What a save that never ended left beside a track: only this user's regular
// files of the names it gives.
#include "FileAccess.h"
#include "SideNames.h"
#include "posix/Calls.h"
#include "posix/Io.h"
#include "posix/Place.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace platform {

using namespace posix;

std::vector<LeftOver> LeftOversOf(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const auto place = Locate(native);
    std::vector<LeftOver> found;
    if (!place || place->Dangling)
        return found;
    const PosixCalls& calls = Posix();
    Descriptor listed(Retrying([&] {
        return calls.openat(place->Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }));
    // The listing takes the descriptor over only once it is made.
    const auto closed = [&calls](DIR* folder) { calls.closedir(folder); };
    const std::unique_ptr<DIR, decltype(closed)> folder(
        listed ? calls.fdopendir(listed.Get()) : nullptr, closed);
    if (!folder)
        return found;
    static_cast<void>(listed.Release());
    const std::string shownFolder =
        DirectoryOf(QFile::encodeName(place->Route.Target).toStdString());
    // Only what a save of this user's can have left: a regular file of theirs.
    // Anything else of the name (another user's file, a pipe, a folder, a
    // link) is nothing to tell them of.
    const int listedFd = dirfd(folder.get());
    const uid_t self = calls.geteuid();
    const auto ours = [&](const std::string& name) {
        struct stat status = {};
        return calls.fstatat(listedFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(status.st_mode) && status.st_uid == self;
    };
    while (const dirent* entry = calls.readdir(folder.get())) {
        const std::string entryName = entry->d_name;
        if (const auto old = LeftOverKind(entryName, place->Name); old && ours(entryName))
            found.push_back({QFile::decodeName(Joined(shownFolder, entryName).c_str()), *old});
    }
    std::sort(found.begin(), found.end(),
              [](const LeftOver& a, const LeftOver& b) { return a.Path < b.Path; });
    return found;
}

} // namespace platform
