/*
 * Closes owned handles and moves bytes between a buffer and a file at offsets passed with each
 * call. HandleDevice keeps its position in at_ and hands it to ReadAt and WriteAt; CopyContents
 * pairs the same two, and both get their offsets from At.
 */
#include "windows/Handle.h"

#include <algorithm>
#include <vector>

namespace platform {

void Handle::Reset(HANDLE handle) noexcept
{
    if (handle_ != INVALID_HANDLE_VALUE)
        Windows().CloseHandle(handle_);
    handle_ = handle;
}

bool Handle::Close() noexcept
{
    // Emptied before the call, so the destructor does not close a handle again after a failed
    // close; an empty Handle counts as closed.
    const HANDLE closing = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return closing == INVALID_HANDLE_VALUE || Windows().CloseHandle(closing) != 0;
}

namespace {

OVERLAPPED At(std::int64_t offset)
{
    // The offset goes in as two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return where;
}

constexpr std::int64_t LargestCall = std::int64_t{1} << 20;

} // namespace

std::int64_t ReadAt(HANDLE file, std::byte* buffer, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        OVERLAPPED where = At(at + done);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(size - done, LargestCall));
        if (!Windows().ReadFile(file, buffer + done, chunk, &n, &where))
            return GetLastError() == ERROR_HANDLE_EOF ? done : -1;
        // Without this a read that brings nothing would be repeated forever.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool WriteAt(HANDLE file, const std::byte* buffer, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        OVERLAPPED where = At(at + done);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(size - done, LargestCall));
        if (!Windows().WriteFile(file, buffer + done, chunk, &n, &where) || n == 0)
            return false;
        done += n;
    }
    return true;
}

bool CopyContents(HANDLE from, HANDLE to, std::int64_t size)
{
    std::vector<std::byte> chunk(std::size_t{1} << 16);
    // 150000 bytes go as 65536, 65536 and 18928; a source that ends before size is a failure.
    for (std::int64_t at = 0; at < size;) {
        const std::int64_t n =
            ReadAt(from, chunk.data(), std::min<std::int64_t>(size - at, std::ssize(chunk)), at);
        if (n <= 0 || !WriteAt(to, chunk.data(), n, at))
            return false;
        at += n;
    }
    return true;
}

HandleDevice::HandleDevice(HANDLE file, OpenMode mode) : file_(file)
{
    // Unbuffered keeps QIODevice from reading ahead, which would move at_ past the position its
    // caller sees.
    open(mode | Unbuffered);
}

bool HandleDevice::seek(qint64 pos)
{
    if (!QIODevice::seek(pos))
        return false;
    at_ = pos;
    return true;
}

qint64 HandleDevice::readData(char* data, qint64 maxSize)
{
    const std::int64_t n = ReadAt(file_, reinterpret_cast<std::byte*>(data), maxSize, at_);
    if (n > 0)
        at_ += n;
    return n;
}

qint64 HandleDevice::writeData(const char* data, qint64 size)
{
    // On failure at_ stays, though earlier chunks may already be in the file.
    if (!WriteAt(file_, reinterpret_cast<const std::byte*>(data), size, at_))
        return -1;
    at_ += size;
    return size;
}

} // namespace platform
