#include "posix/NamedFile.h"

namespace platform::posix {

bool NamedFile::Rename(const char* suffix)
{
    if (name_.empty())
        return false;
    const char* const had = std::exchange(suffix_, suffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = NameFor(of_);
        if (RenameNoReplace(dir_, name_.c_str(), name.c_str())) {
            name_ = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    suffix_ = had;
    return false;
}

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
    if (calls.fstatat(dir, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return Retrying([&] { return calls.renameat(dir, from, dir, to); }) == 0;
}

bool KeepCopy(int dir, const std::string& of, int from, std::int64_t size, NamedFile& copy)
{
    Descriptor unnamed(OpenUnnamed(dir, 0600));
    if (unnamed) {
        if (!CopyContents(from, unnamed.Get(), size) || !Flush(unnamed.Get()))
            return false;
        if (copy.LinkFrom(dir, of, unnamed.Get())) {
            copy.Adopt(std::move(unnamed));
            return SyncFolder(dir);
        }
        if (errno == EEXIST)
            return false;
    } else if (!UnnamedUnsupported()) {
        return false;
    }
    // Where it cannot be unnamed, it is made under the name of new contents
    // (which tells the next Open that the track itself was not touched) and
    // renamed once whole.
    NamedFile staged(NewSuffix);
    return staged.Create(dir, of, 0600) && CopyContents(from, staged.Fd(), size) &&
           Flush(staged.Fd()) && copy.RenameFrom(dir, of, staged) && SyncFolder(dir);
}

} // namespace platform::posix
