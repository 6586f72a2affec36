/*
 * Makes the track's own writes fail or be preceded by an action, by replacing ReadFile and
 * WriteFile in a copy of the system's call table. The read hook notes which buffer was filled
 * last, and the write hook uses that to tell the kept copy from the track before it applies
 * Meanwhile and Room.
 */
#include "DiskWrites.h"
#include "windows/Calls.h"

#include <algorithm>
#include <utility>

namespace fixture {

struct DiskWrites::Native
{
    Native(qint64 room, std::function<void()> meanwhile)
        : Room(room), Meanwhile(std::move(meanwhile)), Calls(Table()), Use(Calls)
    {}

    platform::WindowsCalls Table()
    {
        platform::WindowsCalls calls = platform::WindowsCalls::System();
        // The copy of the old contents, whatever its name while it is made,
        // is written with the bytes just read from the track.
        calls.ReadFile = [this, real = calls.ReadFile](HANDLE file, LPVOID data, DWORD size,
                                                       LPDWORD read, LPOVERLAPPED where) -> BOOL {
            const BOOL done = real(file, data, size, read, where);
            // A failed read leaves {nullptr, 0}, so a buffer from an earlier read is no longer
            // taken for the copy's data.
            JustRead = {done && read ? data : nullptr, done && read ? *read : 0};
            return done;
        };
        calls.WriteFile = [this, real = calls.WriteFile](HANDLE file, LPCVOID data, DWORD size,
                                                         LPDWORD written,
                                                         LPOVERLAPPED where) -> BOOL {
            // Same address and same length as the last read means the copy. This comes first so
            // that writing the copy neither triggers Meanwhile nor uses up Room.
            if (data == JustRead.first && size == JustRead.second)
                return real(file, data, size, written, where);
            // Emptied before it runs, so it runs once even if it writes through this table itself.
            if (auto run = std::exchange(Meanwhile, {}))
                run();
            if (Room < 0)
                return real(file, data, size, written, where);
            if (Room == 0) {
                Room = -1;
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }
            // The minimum is taken in 64 bits, since Room may exceed a DWORD. The result is at
            // most size, so the cast loses nothing.
            const BOOL done =
                real(file, data, static_cast<DWORD>(std::min<qint64>(size, Room)), written, where);
            if (done && written)
                Room -= *written;
            return done;
        };
        return calls;
    }

    // Bytes left before the disk is full; below zero, there is room again.
    qint64 Room;
    std::pair<LPCVOID, DWORD> JustRead = {nullptr, 0};
    std::function<void()> Meanwhile;
    const platform::WindowsCalls Calls;
    const platform::WindowsCallsOverride Use;
};

DiskWrites::DiskWrites(qint64 room) : native_(std::make_unique<Native>(room, nullptr)) {}

DiskWrites::DiskWrites(std::function<void()> meanwhile)
    : native_(std::make_unique<Native>(-1, std::move(meanwhile)))
{}

DiskWrites::~DiskWrites() = default;

} // namespace fixture
