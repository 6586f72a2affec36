#include "DiskWrites.h"
#include "windows/Calls.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fixture {

namespace {

bool IsTheCopy(HANDLE file)
{
    std::array<wchar_t, 4096> name = {};
    const DWORD length =
        ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
    return length > 0 && length < name.size() &&
           std::wstring_view(name.data(), length).ends_with(L".before-save");
}

} // namespace

struct DiskWrites::Native
{
    Native(qint64 room, std::function<void()> meanwhile)
        : Room(room), Meanwhile(std::move(meanwhile)), Calls(Table()), Use(Calls)
    {}

    platform::WindowsCalls Table()
    {
        platform::WindowsCalls calls = platform::WindowsCalls::System();
        calls.WriteFile = [this, real = calls.WriteFile](HANDLE file, LPCVOID data, DWORD size,
                                                         LPDWORD written,
                                                         LPOVERLAPPED where) -> BOOL {
            if (IsTheCopy(file))
                return real(file, data, size, written, where);
            if (auto run = std::exchange(Meanwhile, {}))
                run();
            if (Room < 0)
                return real(file, data, size, written, where);
            if (Room == 0) {
                Room = -1;
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }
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
