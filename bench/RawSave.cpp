/*
 * Reads a file whole into memory and puts a buffer in place of a file with bare system calls,
 * turning failures into exceptions. A save fills a temporary file, syncs it, renames it over the
 * target, then syncs the folder; that order keeps the old content under the name until the new is
 * on disk.
 */
#include "RawSave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

void Fail(const std::string& what)
{
    throw std::runtime_error(what);
}

void FailErrno(const std::string& what, const std::string& path)
{
    // Call straight after the failing call, as the reason comes from errno.
    Fail(what + " " + path + ": " + std::strerror(errno));
}

RawImage RawRead(const std::string& path)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        FailErrno("open", path);
    struct stat info
    {};
    if (::fstat(in, &info) != 0)
        FailErrno("fstat", path);
    RawImage image{std::make_unique<std::byte[]>(static_cast<std::size_t>(info.st_size)),
                   static_cast<std::size_t>(info.st_size)};
    for (std::size_t done = 0; done < image.Size;) {
        const ssize_t n = ::read(in, image.Data.get() + done, image.Size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FailErrno("read", path);
        done += static_cast<std::size_t>(n);
    }
    ::close(in);
    return image;
}

void RawReplace(const std::string& path, const std::string& temporary, const RawImage& image)
{
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        FailErrno("create", temporary);
    // A write may take fewer bytes than asked: after 4096 of 40960, the next pass offers 36864
    // from offset 4096. An empty image skips the loop.
    for (std::size_t done = 0; done < image.Size;) {
        const ssize_t n = ::write(out, image.Data.get() + done, image.Size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FailErrno("write", temporary);
        done += static_cast<std::size_t>(n);
    }
    if (::fdatasync(out) != 0)
        FailErrno("fdatasync", temporary);
    if (::close(out) != 0)
        FailErrno("close", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        FailErrno("rename", temporary);
    // Keeps the slash: "a/b.rcd" gives "a/". The path must contain one, since without it npos + 1
    // wraps to 0 and the empty name cannot be opened.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        FailErrno("fsync folder", folder);
    ::close(dir);
}

} // namespace bench
