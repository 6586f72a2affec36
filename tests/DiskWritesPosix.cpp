/*
 * Makes the track's own writes fail or be preceded by an action, by replacing pwrite in a copy of
 * the system's call table. Each call passes the hook in Native, which lets writes to the kept copy
 * through, runs Meanwhile once, and then counts Room down.
 */
#include "DiskWrites.h"
#include "posix/Calls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fixture {

namespace {

bool IsTheCopy(int fd)
{
    std::array<char, 4096> name = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the name is taken by the returned length. On failure
    // the length is -1 and the file counts as the track.
    const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
    return length > 0 && std::string_view(name.data(), static_cast<std::size_t>(length))
                             .ends_with(".before-save");
}

} // namespace

struct DiskWrites::Native
{
    // Members are initialised in declaration order: Table() needs Room and Meanwhile in place, and
    // Use needs Calls. The hook captures this, so a Native must stay at one address.
    Native(qint64 room, std::function<void()> meanwhile)
        : Room(room), Meanwhile(std::move(meanwhile)), Calls(Table()), Use(Calls)
    {}

    platform::PosixCalls Table()
    {
        platform::PosixCalls calls = platform::PosixCalls::System();
        calls.pwrite = [this, real = calls.pwrite](int fd, const void* data, std::size_t size,
                                                   off_t at) -> ssize_t {
            if (IsTheCopy(fd))
                return real(fd, data, size, at);
            if (auto run = std::exchange(Meanwhile, {}))
                run();
            if (Room < 0)
                return real(fd, data, size, at);
            // With room 10, a 16-byte write stores 10 and leaves 0; the next one fails here and
            // sets -1, after which writes pass in full.
            if (Room == 0) {
                Room = -1;
                errno = ENOSPC;
                return -1;
            }
            const ssize_t n = real(fd, data, std::min(size, static_cast<std::size_t>(Room)), at);
            if (n > 0)
                Room -= n;
            return n;
        };
        return calls;
    }

    // Bytes left before the disk is full; below zero, there is room again.
    qint64 Room;
    std::function<void()> Meanwhile;
    const platform::PosixCalls Calls;
    const platform::PosixCallsOverride Use;
};

DiskWrites::DiskWrites(qint64 room) : native_(std::make_unique<Native>(room, nullptr)) {}

DiskWrites::DiskWrites(std::function<void()> meanwhile)
    : native_(std::make_unique<Native>(-1, std::move(meanwhile)))
{}

DiskWrites::~DiskWrites() = default;

} // namespace fixture
