#pragma once

#include "SystemCalls.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Every call the POSIX file code makes to the system, in the system's own
// signature and errno convention. A call that a system lacks fails with
// ENOSYS (renameat2, copy_file_range) or ENOTSUP (the attribute calls), and
// the code takes its other way. Tests copy System() and replace members.
struct PosixCalls
{
    // Named as the calls they stand for, so that a test replaces one by the
    // name it knows from the manual.
    // NOLINTBEGIN(readability-identifier-naming)
    std::function<int(int dir, const char* name, int flags, mode_t mode)> openat;
    // Opens name without following a link anywhere on the way
    // (RESOLVE_NO_SYMLINKS); ENOSYS where the system cannot.
    std::function<int(int dir, const char* name, int flags)> openat2;
    std::function<int(int fd)> close;
    std::function<ssize_t(int fd, void* data, std::size_t size, off_t at)> pread;
    std::function<ssize_t(int fd, const void* data, std::size_t size, off_t at)> pwrite;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> fdatasync;
    std::function<int(int fd, struct stat* status)> fstat;
    std::function<int(int dir, const char* name, struct stat* status, int flags)> fstatat;
    std::function<int(int fd, int command, int argument)> fcntl;
    std::function<int(int fd, uid_t owner, gid_t group)> fchown;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int fd, off_t size)> ftruncate;
    std::function<ssize_t(int fd, char* names, std::size_t size)> flistxattr;
    std::function<ssize_t(int fd, const char* name, void* value, std::size_t size)> fgetxattr;
    std::function<int(int fd, const char* name, const void* value, std::size_t size, int flags)>
        fsetxattr;
    std::function<int(int fd, const char* name)> fremovexattr;
    std::function<int(int fromDir, const char* from, int toDir, const char* to)> renameat;
    std::function<int(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)>
        renameat2;
    std::function<int(int fromDir, const char* from, int toDir, const char* to, int flags)> linkat;
    std::function<int(int dir, const char* name, int flags)> unlinkat;
    std::function<ssize_t(int dir, const char* name, char* text, std::size_t size)> readlinkat;
    std::function<ssize_t(int from, off_t* fromAt, int to, off_t* toAt, std::size_t size,
                          unsigned int flags)>
        copy_file_range;
    // The full path of what path names, every link followed; false when
    // there is none.
    std::function<bool(const char* path, std::string& resolved)> realpath;
    // The full path of the working folder; false when it has none.
    std::function<bool(std::string& folder)> getcwd;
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
