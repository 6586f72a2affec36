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

namespace platform {

const PosixCalls& PosixCalls::System()
{
    static const PosixCalls Calls
    {
        .openat = [](int dir, const char* name, int flags,
                     mode_t mode) { return ::openat(dir, name, flags, mode); },
#if defined(PLUMBRIGHT_HAVE_OPENAT2)
        .openat2 =
            [](int dir, const char* name, int flags) {
                open_how how = {};
                how.flags = static_cast<std::uint64_t>(flags);
                how.resolve = RESOLVE_NO_SYMLINKS;
                return static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how));
            },
#else
        .openat2 = [](int, const char*, int) { return errno = ENOSYS, -1; },
#endif
        .close = [](int fd) { return ::close(fd); },
        .pread = [](int fd, void* data, std::size_t size,
                    off_t at) { return ::pread(fd, data, size, at); },
        .pwrite = [](int fd, const void* data, std::size_t size,
                     off_t at) { return ::pwrite(fd, data, size, at); },
        .fsync = [](int fd) { return ::fsync(fd); },
#if defined(PLUMBRIGHT_HAVE_F_FULLFSYNC)
        // Only a full sync reaches the disk there.
            .fdatasync = [](int fd) { return ::fcntl(fd, F_FULLFSYNC) == 0 ? 0 : ::fsync(fd); },
#elif defined(PLUMBRIGHT_HAVE_FDATASYNC)
        .fdatasync = [](int fd) { return ::fdatasync(fd); },
#else
        .fdatasync = [](int fd) { return ::fsync(fd); },
#endif
        .fstat = [](int fd, struct stat* status) { return ::fstat(fd, status); },
        .fstatat = [](int dir, const char* name, struct stat* status,
                      int flags) { return ::fstatat(dir, name, status, flags); },
        .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
        .fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
        .fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
        .ftruncate = [](int fd, off_t size) { return ::ftruncate(fd, size); },
#if defined(PLUMBRIGHT_HAVE_LINUX_XATTR)
        .flistxattr = [](int fd, char* names,
                         std::size_t size) { return ::flistxattr(fd, names, size); },
        .fgetxattr = [](int fd, const char* name, void* value,
                        std::size_t size) { return ::fgetxattr(fd, name, value, size); },
        .fsetxattr = [](int fd, const char* name, const void* value, std::size_t size,
                        int flags) { return ::fsetxattr(fd, name, value, size, flags); },
        .fremovexattr = [](int fd, const char* name) { return ::fremovexattr(fd, name); },
#else
        .flistxattr = [](int, char*, std::size_t) -> ssize_t { return errno = ENOTSUP, -1; },
        .fgetxattr = [](int, const char*, void*, std::size_t) -> ssize_t {
            return errno = ENOTSUP, -1;
        },
        .fsetxattr = [](int, const char*, const void*, std::size_t,
                        int) { return errno = ENOTSUP, -1; },
        .fremovexattr = [](int, const char*) { return errno = ENOTSUP, -1; },
#endif
        .renameat = [](int fromDir, const char* from, int toDir,
                       const char* to) { return ::renameat(fromDir, from, toDir, to); },
#if defined(PLUMBRIGHT_HAVE_RENAMEAT2)
        .renameat2 =
            [](int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
                return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
            },
#else
        .renameat2 = [](int, const char*, int, const char*,
                        unsigned int) { return errno = ENOSYS, -1; },
#endif
        .linkat = [](int fromDir, const char* from, int toDir, const char* to,
                     int flags) { return ::linkat(fromDir, from, toDir, to, flags); },
        .unlinkat = [](int dir, const char* name,
                       int flags) { return ::unlinkat(dir, name, flags); },
        .readlinkat = [](int dir, const char* name, char* text,
                         std::size_t size) { return ::readlinkat(dir, name, text, size); },
#if defined(PLUMBRIGHT_HAVE_COPY_FILE_RANGE)
        .copy_file_range =
            [](int from, off_t* fromAt, int to, off_t* toAt, std::size_t size, unsigned int flags) {
                return ::copy_file_range(from, fromAt, to, toAt, size, flags);
            },
#else
        .copy_file_range = [](int, off_t*, int, off_t*, std::size_t, unsigned int) -> ssize_t {
            return errno = ENOSYS, -1;
        },
#endif
        .realpath =
            [](const char* path, std::string& resolved) {
                const std::unique_ptr<char, decltype(&std::free)> full(::realpath(path, nullptr),
                                                                       &std::free);
                if (!full)
                    return false;
                resolved = full.get();
                return true;
            },
        .getcwd = [](std::string& folder) {
            const std::unique_ptr<char, decltype(&std::free)> full(::getcwd(nullptr, 0),
                                                                   &std::free);
            if (!full)
                return false;
            folder = full.get();
            return true;
        },
    };
    return Calls;
}

} // namespace platform
