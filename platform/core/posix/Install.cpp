#include "posix/Install.h"

#include "PlatformErrors.h"
#include "posix/Calls.h"
#include "posix/Identity.h"
#include "posix/Place.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::posix {

namespace {

// Names the new file as the target where nothing was at the last look; a
// file that came there since is another program's version, asked about.
void PutWhereNothingIs(const Target& target, NewFile& fresh)
{
    if (!RenameNoReplace(target.Dir.Get(), fresh.Named.Name(), target.Name.c_str())) {
        if (errno == EEXIST)
            throw FileChangedError(target.Path);
        target.Refuse();
    }
    fresh.Named.Release();
}

// Swaps the new file and the one at the name, then looks at what came out:
// a version written after the last look (`checked`) is swapped back and
// reported. False where the file system cannot swap, or nothing is there.
bool SwapIn(const Target& target, const ExpectedFile* expected, NewFile& fresh,
            const struct stat& checked)
{
    const PosixCalls& calls = Posix();
    const auto swap = [&] {
        return Retrying([&] {
            return calls.renameat2(target.Dir.Get(), fresh.Named.Name(), target.Dir.Get(),
                                   target.Name.c_str(), Exchange);
        });
    };
    if (swap() != 0) {
        if (errno == ENOENT) {
            PutWhereNothingIs(target, fresh);
            return true;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
            return false;
        target.Refuse();
    }
    // The rename itself changed the change time of what came out.
    struct stat out = {};
    const Descriptor old(Retrying([&] {
        return calls.openat(target.Dir.Get(), fresh.Named.Name(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    }));
    const bool asChecked = old && calls.fstat(old.Get(), &out) == 0 && S_ISREG(out.st_mode) &&
                           ((SameInode(out, checked) && out.st_size == checked.st_size &&
                             StampFrom(out).Modified == StampFrom(checked).Modified) ||
                            AsExpected(old.Get(), out, expected));
    if (!asChecked) {
        // Put back, by a swap or else by a rename over this save's own file,
        // which is still in memory. Where neither takes, the other version
        // stays beside the track, named for what it is: what the track held
        // before this save.
        if (swap() == 0)
            throw FileChangedError(target.Path);
        if (Retrying([&] {
                return calls.renameat(target.Dir.Get(), fresh.Named.Name(), target.Dir.Get(),
                                      target.Name.c_str());
            }) != 0)
            fresh.Named.Rename(CopySuffix);
        fresh.Named.Release();
        throw FileChangedError(target.Path);
    }
    // The old file that cannot be removed stays as what it is, not as the
    // new contents that its name would tell of.
    if (!fresh.Named.Remove() && fresh.Named.Rename(CopySuffix))
        fresh.Named.Release();
    return true;
}

} // namespace

bool Install(const Target& target, const ExpectedFile* expected, SaveWay way, NewFile& fresh)
{
    const PosixCalls& calls = Posix();
    const int fd = fresh.Fd();
    if (fresh.Unnamed && !fresh.Named.LinkFrom(target.Dir.Get(), target.Name, fd)) {
        if (errno == EEXIST)
            return false;
        // No way to name it: a named copy instead.
        struct stat written = {};
        if (calls.fstat(fd, &written) != 0 ||
            !fresh.Named.Create(target.Dir.Get(), target.Name, 0600) ||
            !CopyContents(fd, fresh.Named.Fd(), written.st_size) ||
            (way == SaveWay::Replace &&
             !CopyIdentity(target.File.Get(), fresh.Named.Fd(), target.Status)) ||
            (way == SaveWay::Create &&
             calls.fchmod(fresh.Named.Fd(), written.st_mode & 07777) != 0) ||
            !Flush(fresh.Named.Fd()))
            return false;
        // The copy is the file put in place.
        fresh.Unnamed.Reset();
    }
    CheckRoute(target);
    if (way == SaveWay::Create) {
        if (!RenameNoReplace(target.Dir.Get(), fresh.Named.Name(), target.Name.c_str()))
            return false;
        fresh.Named.Release();
        if (!SyncFolder(target.Dir.Get()))
            throw StreamWriteError();
        return true;
    }
    struct stat now = {};
    if (calls.fstatat(target.Dir.Get(), target.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone at this last look: nothing is expected there now, and a file
        // that comes there since is another program's, never replaced.
        if (errno != ENOENT)
            return false;
        PutWhereNothingIs(target, fresh);
    } else {
        // Something else put there meanwhile: only a regular file is replaced.
        if (!S_ISREG(now.st_mode))
            return false;
        if (!SameInode(now, target.Status)) {
            const Descriptor other(Retrying([&] {
                return calls.openat(target.Dir.Get(), target.Name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            }));
            if (!other || calls.fstat(other.Get(), &now) != 0)
                return false;
            if (!AsExpected(other.Get(), now, expected))
                throw FileChangedError(target.Path);
        } else if (calls.fstat(target.File.Get(), &now) == 0) {
            if (!AsExpected(target.File.Get(), now, expected))
                throw FileChangedError(target.Path);
        }
    }
    if (fresh.Named.Named() && !SwapIn(target, expected, fresh, now)) {
        // Without a swap, what is replaced is what one more look finds right
        // before the rename: the file checked, or nothing.
        struct stat last = {};
        if (calls.fstatat(target.Dir.Get(), target.Name.c_str(), &last, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
            PutWhereNothingIs(target, fresh);
        } else if (!SameInode(last, now) || last.st_size != now.st_size ||
                   StampFrom(last).Modified != StampFrom(now).Modified) {
            throw FileChangedError(target.Path);
        } else {
            if (Retrying([&] {
                    return calls.renameat(target.Dir.Get(), fresh.Named.Name(), target.Dir.Get(),
                                          target.Name.c_str());
                }) != 0)
                return false;
            fresh.Named.Release();
        }
    }
    if (!SyncFolder(target.Dir.Get()))
        throw StreamWriteError();
    return true;
}

} // namespace platform::posix
