/*
 * Supplies the default behind every entry of the POSIX call table. Most defaults pass their
 * arguments straight to the system and leave errno as it set it; those that depend on a build-time
 * feature report ENOSYS or ENOTSUP where it is absent, and getcwd and realpath turn an allocated C
 * string into a std::string. System() gathers them into one table, built on first use and shared
 * by all threads.
 */
#include "posix/Calls.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#if defined(PLUMBRIGHT_HAVE_RENAMEAT2) || defined(PLUMBRIGHT_HAVE_OPENAT2)
#include <sys/syscall.h>
#endif
#if defined(PLUMBRIGHT_HAVE_OPENAT2)
#include <linux/openat2.h>
#endif
#if defined(PLUMBRIGHT_HAVE_LINUX_XATTR)
#include <sys/xattr.h>
#endif
#if defined(PLUMBRIGHT_HAVE_FSTATFS)
#include <sys/vfs.h>
#endif

namespace platform {

namespace {

// The system's own call behind each member, named as the member: the table
// below takes one of each name on the list, and fails to build without it.
namespace defaults {

// NOLINTBEGIN(readability-identifier-naming)
int openat(int dir, const char* name, int flags, mode_t mode)
{
    // The leading :: matters in all these wrappers: without it the name would find the wrapper
    // itself and recurse.
    return ::openat(dir, name, flags, mode);
}

int openat2([[maybe_unused]] int dir, [[maybe_unused]] const char* name, [[maybe_unused]] int flags)
{
#if defined(PLUMBRIGHT_HAVE_OPENAT2)
    // Zeroed first because the kernel rejects a mode that is not zero when the flags create
    // nothing, and mode is not set here.
    open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how));
#else
    // The comma sets errno first and then yields -1, so a missing call looks like an ordinary
    // failed one.
    return errno = ENOSYS, -1;
#endif
}

int close(int fd)
{
    return ::close(fd);
}

// The offset is passed in and the descriptor's own position does not move. Fewer bytes than asked
// may come back, and zero means the end of the file.
ssize_t pread(int fd, void* data, std::size_t size, off_t at)
{
    return ::pread(fd, data, size, at);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t at)
{
    return ::pwrite(fd, data, size, at);
}

int fsync(int fd)
{
    return ::fsync(fd);
}

// Uses the strongest flush chosen at build time. Where F_FULLFSYNC exists but the file system
// refuses it, a plain fsync decides the result.
int fdatasync(int fd)
{
#if defined(PLUMBRIGHT_HAVE_F_FULLFSYNC)
    // Only a full sync reaches the disk there.
    return ::fcntl(fd, F_FULLFSYNC) == 0 ? 0 : ::fsync(fd);
#elif defined(PLUMBRIGHT_HAVE_FDATASYNC)
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

int fstat(int fd, struct stat* status)
{
    return ::fstat(fd, status);
}

int fstatat(int dir, const char* name, struct stat* status, int flags)
{
    return ::fstatat(dir, name, status, flags);
}

int faccessat(int dir, const char* name, int mode, int flags)
{
    return ::faccessat(dir, name, mode, flags);
}

int fstatfs([[maybe_unused]] int fd, [[maybe_unused]] struct statfs* system)
{
#if defined(PLUMBRIGHT_HAVE_FSTATFS)
    return ::fstatfs(fd, system);
#else
    return errno = ENOSYS, -1;
#endif
}

// The system's fcntl is variadic; this one takes exactly one int, so commands that need a pointer,
// such as record locks, do not fit through it.
int fcntl(int fd, int command, int argument)
{
    return ::fcntl(fd, command, argument);
}

// Changing the owner can clear the set-user-ID and set-group-ID bits, so a mode that must last is
// set afterwards.
int fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

int fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int ftruncate(int fd, off_t size)
{
    return ::ftruncate(fd, size);
}

#if defined(PLUMBRIGHT_HAVE_LINUX_XATTR)
// A size of zero asks how much room the list needs. The names come back one after another, each
// ended by a null byte.
ssize_t flistxattr(int fd, char* names, std::size_t size)
{
    return ::flistxattr(fd, names, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return ::fsetxattr(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name)
{
    return ::fremovexattr(fd, name);
}
#else
// ENOTSUP is also what a file system without attributes reports, so callers meet one case, not
// two.
ssize_t flistxattr(int, char*, std::size_t)
{
    return errno = ENOTSUP, -1;
}

ssize_t fgetxattr(int, const char*, void*, std::size_t)
{
    return errno = ENOTSUP, -1;
}

int fsetxattr(int, const char*, const void*, std::size_t, int)
{
    return errno = ENOTSUP, -1;
}

int fremovexattr(int, const char*)
{
    return errno = ENOTSUP, -1;
}
#endif

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return ::renameat(fromDir, from, toDir, to);
}

int renameat2([[maybe_unused]] int fromDir, [[maybe_unused]] const char* from,
              [[maybe_unused]] int toDir, [[maybe_unused]] const char* to,
              [[maybe_unused]] unsigned int flags)
{
#if defined(PLUMBRIGHT_HAVE_RENAMEAT2)
    // Called by number, so the C library need not have a wrapper of its own.
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
#else
    return errno = ENOSYS, -1;
#endif
}

// Fails with EEXIST when the new name is taken, and so never replaces a file.
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return ::linkat(fromDir, from, toDir, to, flags);
}

int unlinkat(int dir, const char* name, int flags)
{
    return ::unlinkat(dir, name, flags);
}

// The text is not null-terminated: its length is the return value, and a result equal to size may
// mean it was cut short.
ssize_t readlinkat(int dir, const char* name, char* text, std::size_t size)
{
    return ::readlinkat(dir, name, text, size);
}

// May copy less than size, so a full copy takes a loop. Offsets given by pointer are advanced; a
// null one uses the descriptor's own position.
ssize_t copy_file_range([[maybe_unused]] int from, [[maybe_unused]] off_t* fromAt,
                        [[maybe_unused]] int to, [[maybe_unused]] off_t* toAt,
                        [[maybe_unused]] std::size_t size, [[maybe_unused]] unsigned int flags)
{
#if defined(PLUMBRIGHT_HAVE_COPY_FILE_RANGE)
    return ::copy_file_range(from, fromAt, to, toAt, size, flags);
#else
    return errno = ENOSYS, -1;
#endif
}

// On success the stream owns fd, which closedir then closes; on failure fd still belongs to the
// caller.
DIR* fdopendir(int fd)
{
    return ::fdopendir(fd);
}

// Null means both the end and an error, told apart by setting errno to zero beforehand. An entry
// may be overwritten by the next read of the same folder.
dirent* readdir(DIR* folder)
{
    return ::readdir(folder);
}

int closedir(DIR* folder)
{
    return ::closedir(folder);
}

uid_t geteuid()
{
    return ::geteuid();
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* previous)
{
    return ::sigaction(signal, action, previous);
}

bool getcwd(std::string& folder)
{
    // Given a null buffer, getcwd allocates one to fit. The pointer frees it even if the
    // assignment to folder throws; on failure folder is left untouched.
    const std::unique_ptr<char, decltype(&std::free)> full(::getcwd(nullptr, 0), &std::free);
    if (!full)
        return false;
    folder = full.get();
    return true;
}

bool realpath(const char* path, std::string& resolved)
{
    const std::unique_ptr<char, decltype(&std::free)> full(::realpath(path, nullptr), &std::free);
    if (!full)
        return false;
    resolved = full.get();
    return true;
}
// NOLINTEND(readability-identifier-naming)

} // namespace defaults

} // namespace

const PosixCalls& PosixCalls::System()
{
    // The list expands to one designated initialiser per call, such as .close = defaults::close.
    // These must follow the order of the members, which holds because both come from the same
    // list.
    static const PosixCalls Calls{
#define PLUMBRIGHT_POSIX_DEFAULT(name, result, parameters) .name = defaults::name,
        PLUMBRIGHT_POSIX_CALLS(PLUMBRIGHT_POSIX_DEFAULT)
#undef PLUMBRIGHT_POSIX_DEFAULT
    };
    return Calls;
}

} // namespace platform
