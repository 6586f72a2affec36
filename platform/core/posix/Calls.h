#pragma once

#include "SystemCalls.h"

#include <csignal>
#include <cstddef>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Linux's and the BSDs'; where a system lacks it, its call fails and no
// member of it is read.
struct statfs;

// Every call the POSIX file code makes to the system, once:
// X(name, result, (parameters)), in the system's own signature and errno
// convention. The table's members, their defaults (posix/Calls.cpp) and the
// sweeps' wrappers are all made from this list, so that a call cannot be
// added without a default, nor made without being swept.
#define PLUMBRIGHT_POSIX_CALLS(X)                                                                  \
    X(openat, int, (int dir, const char* name, int flags, mode_t mode))                            \
    /* Opens name without following a link anywhere on the way */                                  \
    /* (RESOLVE_NO_SYMLINKS); ENOSYS where the system cannot. */                                   \
    X(openat2, int, (int dir, const char* name, int flags))                                        \
    X(close, int, (int fd))                                                                        \
    X(pread, ssize_t, (int fd, void* data, std::size_t size, off_t at))                            \
    X(pwrite, ssize_t, (int fd, const void* data, std::size_t size, off_t at))                     \
    X(fsync, int, (int fd))                                                                        \
    X(fdatasync, int, (int fd))                                                                    \
    X(fstat, int, (int fd, struct stat* status))                                                   \
    X(fstatat, int, (int dir, const char* name, struct stat* status, int flags))                   \
    X(faccessat, int, (int dir, const char* name, int mode, int flags))                            \
    X(fstatfs, int, (int fd, struct statfs* system))                                               \
    X(fcntl, int, (int fd, int command, int argument))                                             \
    X(fchown, int, (int fd, uid_t owner, gid_t group))                                             \
    X(fchmod, int, (int fd, mode_t mode))                                                          \
    X(ftruncate, int, (int fd, off_t size))                                                        \
    X(flistxattr, ssize_t, (int fd, char* names, std::size_t size))                                \
    X(fgetxattr, ssize_t, (int fd, const char* name, void* value, std::size_t size))               \
    X(fsetxattr, int, (int fd, const char* name, const void* value, std::size_t size, int flags))  \
    X(fremovexattr, int, (int fd, const char* name))                                               \
    X(renameat, int, (int fromDir, const char* from, int toDir, const char* to))                   \
    X(renameat2, int,                                                                              \
      (int fromDir, const char* from, int toDir, const char* to, unsigned int flags))              \
    X(linkat, int, (int fromDir, const char* from, int toDir, const char* to, int flags))          \
    X(unlinkat, int, (int dir, const char* name, int flags))                                       \
    X(readlinkat, ssize_t, (int dir, const char* name, char* text, std::size_t size))              \
    X(copy_file_range, ssize_t,                                                                    \
      (int from, off_t* fromAt, int to, off_t* toAt, std::size_t size, unsigned int flags))        \
    X(fdopendir, DIR*, (int fd))                                                                   \
    X(readdir, dirent*, (DIR * folder))                                                            \
    X(closedir, int, (DIR * folder))                                                               \
    X(geteuid, uid_t, ())                                                                          \
    X(sigaction, int, (int signal, const struct sigaction* action, struct sigaction* previous))    \
    /* The full path of the current folder; false when there is none. */                           \
    X(getcwd, bool, (std::string & folder))                                                        \
    /* The full path of what path names, every link followed; false when */                        \
    /* there is none. */                                                                           \
    X(realpath, bool, (const char* path, std::string& resolved))

namespace platform {

// A call that a system lacks fails with ENOSYS (renameat2, copy_file_range,
// fstatfs) or ENOTSUP (the attribute calls), and the code takes its other
// way. Tests copy System() and replace members.
struct PosixCalls
{
    // Named as the calls they stand for, so that a test replaces one by the
    // name it knows from the manual.
    // NOLINTBEGIN(readability-identifier-naming)
#define PLUMBRIGHT_POSIX_MEMBER(name, result, parameters) std::function<result parameters> name;
    PLUMBRIGHT_POSIX_CALLS(PLUMBRIGHT_POSIX_MEMBER)
#undef PLUMBRIGHT_POSIX_MEMBER
    // NOLINTEND(readability-identifier-naming)

    static const PosixCalls& System();
};

// The calls in use on this thread.
inline const PosixCalls& Posix() noexcept
{
    return SystemCalls<PosixCalls>::Current();
}

using PosixCallsOverride = SystemCalls<PosixCalls>::Override;

} // namespace platform
