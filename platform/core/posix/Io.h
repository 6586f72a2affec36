#pragma once

#include "PlatformErrors.h"
#include "posix/Calls.h"

#include <QIODevice>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <utility>

// Descriptors, and whole reads, writes and syncs, through the system-call table.
namespace platform::posix {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return fd_; }
    void Reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            Posix().close(fd_);
        fd_ = fd;
    }
    int Release() noexcept { return std::exchange(fd_, -1); }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};

template <typename Call> auto Retrying(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

bool WriteAll(int fd, const std::byte* data, std::int64_t size, std::int64_t at);

// Reads up to `size` bytes at `at`; fewer only at the end of the file.
std::int64_t ReadFully(int fd, std::byte* data, std::int64_t size, std::int64_t at);

// Copies the first `size` bytes of one file to another, in the kernel where it can.
bool CopyContents(int from, int to, std::int64_t size);

// Syncs a file's contents; true when they are on disk.
bool Flush(int fd);

// After a rename the folder holds the new name only once it is synced too.
// A folder the process may not read cannot be synced by it; that is all the
// process can do there.
bool SyncFolder(int dir);

// A device on an open descriptor, reading and writing at its position
// through the system-call table. A descriptor handed over is closed with it;
// one only lent stays open.
class DescriptorDevice final : public QIODevice
{
public:
    DescriptorDevice(int fd, OpenMode mode) : fd_(fd)
    {
        if (!open(mode | Unbuffered))
            throw StreamWriteError();
    }
    DescriptorDevice(Descriptor fd, OpenMode mode) : DescriptorDevice(fd.Get(), mode)
    {
        owned_ = std::move(fd);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        struct stat status = {};
        return Posix().fstat(fd_, &status) == 0 ? static_cast<qint64>(status.st_size) : 0;
    }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        return ReadFully(fd_, reinterpret_cast<std::byte*>(data), size, pos());
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        const ssize_t n = Retrying([&] {
            return Posix().pwrite(fd_, data, static_cast<std::size_t>(size),
                                  static_cast<off_t>(pos()));
        });
        return n < 0 ? -1 : n;
    }

private:
    int fd_;
    Descriptor owned_;
};

} // namespace platform::posix
