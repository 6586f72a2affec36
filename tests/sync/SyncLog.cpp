// Preloaded into a program, writes to $PLUMBRIGHT_SYNC_LOG, in the order the
// program made them, every sync it asked the kernel for and every rename,
// each with the file it was about by inode: what a program's own table of
// calls cannot show is whether they reached the kernel at all.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Log(const char* what, unsigned long long inode, const char* name = "")
{
    const char* const path = std::getenv("PLUMBRIGHT_SYNC_LOG");
    if (!path)
        return;
    std::array<char, 4352> line = {};
    const int length = std::snprintf(line.data(), line.size(), "%s %llu %s\n", what, inode, name);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || length <= 0)
        return;
    static_cast<void>(::write(fd, line.data(), static_cast<std::size_t>(length)));
    ::close(fd);
}

unsigned long long InodeOf(int fd)
{
    struct stat status = {};
    return ::fstat(fd, &status) == 0 ? static_cast<unsigned long long>(status.st_ino) : 0;
}

unsigned long long InodeAt(int dir, const char* name)
{
    struct stat status = {};
    return ::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0
               ? static_cast<unsigned long long>(status.st_ino)
               : 0;
}

template <typename Call> Call Next(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    Log("fsync", InodeOf(fd));
    static const auto Real = Next<int (*)(int)>("fsync");
    return Real(fd);
}

int fdatasync(int fd)
{
    Log("fdatasync", InodeOf(fd));
    static const auto Real = Next<int (*)(int)>("fdatasync");
    return Real(fd);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    Log("rename", InodeAt(fromDir, from), to);
    static const auto Real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return Real(fromDir, from, toDir, to);
}

// renameat2 is reached through syscall(), whose arguments are passed on as
// the six registers the kernel takes.
long syscall(long number, ...) noexcept
{
    va_list list;
    va_start(list, number);
    if (number == SYS_renameat2) {
        va_list named;
        va_copy(named, list);
        const int fromDir = va_arg(named, int);
        const char* const from = va_arg(named, const char*);
        static_cast<void>(va_arg(named, int));
        const char* const to = va_arg(named, const char*);
        va_end(named);
        Log("rename", InodeAt(fromDir, from), to);
    }
    std::array<long, 6> arguments = {};
    for (long& argument : arguments)
        argument = va_arg(list, long);
    va_end(list);
    static const auto Real = Next<long (*)(long, ...)>("syscall");
    return Real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                arguments[5]);
}

} // extern "C"
