/*
 * Reads, writes and copies at explicit offsets, leaving the descriptors' own file positions alone,
 * and resumes after short transfers until the size asked for is reached. CopyContents falls back
 * on ReadFully and WriteAll, and syncing is left to separate calls of Flush and SyncFolder.
 */
#include "posix/Io.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform::posix {

bool WriteAll(int fd, const std::byte* data, std::int64_t size, std::int64_t at)
{
    while (size > 0) {
        const ssize_t n = Retrying([&] {
            return Posix().pwrite(fd, data, static_cast<std::size_t>(size), static_cast<off_t>(at));
        });
        // Zero counts as failure too: with bytes still to write, retrying it could loop forever.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

std::int64_t ReadFully(int fd, std::byte* data, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = Retrying([&] {
            return Posix().pread(fd, data + done, static_cast<std::size_t>(size - done),
                                 static_cast<off_t>(at + done));
        });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool CopyContents(int from, int to, std::int64_t size)
{
    std::int64_t done = 0;
    while (done < size) {
        auto in = static_cast<off_t>(done);
        off_t out = in;
        const ssize_t n = Retrying([&] {
            return Posix().copy_file_range(from, &in, to, &out,
                                           static_cast<std::size_t>(size - done), 0);
        });
        // Not yet a failure: the loop below resumes at `done`, so if the kernel stops after 4096
        // of 10000 bytes, it copies the remaining 5904.
        if (n <= 0)
            break;
        done += n;
    }
    std::vector<std::byte> chunk(std::size_t{1} << 16);
    while (done < size) {
        const std::int64_t n = ReadFully(
            from, chunk.data(), std::min<std::int64_t>(size - done, std::ssize(chunk)), done);
        // Zero here means the source ended before `size`, so a shortened file fails the copy.
        if (n <= 0 || !WriteAll(to, chunk.data(), n, done))
            return false;
        done += n;
    }
    return true;
}

bool Flush(int fd)
{
    return Retrying([&] { return Posix().fdatasync(fd); }) == 0;
}

bool SyncFolder(int dir)
{
    const Descriptor folder(
        Retrying([&] { return Posix().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
    if (!folder)
        return errno == EACCES;
    // EINVAL means this folder cannot be synced at all, which passes; other errors fail.
    return Retrying([&] { return Posix().fsync(folder.Get()); }) == 0 || errno == EINVAL;
}

} // namespace platform::posix
