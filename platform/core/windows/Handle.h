#pragma once

#include "windows/Calls.h"

#include <QIODevice>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {

// A handle of the file code's own, closed through the table.
class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
        return *this;
    }

    HANDLE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) noexcept;
    // False when the system reported an error closing it.
    bool Close() noexcept;

private:
    HANDLE handle_;
};

// Reads up to `size` bytes at `at`; fewer only at the end of the file, -1 on
// failure.
std::int64_t ReadAt(HANDLE file, std::byte* buffer, std::int64_t size, std::int64_t at);

// Writes all `size` bytes at `at`; false when it stopped short.
bool WriteAt(HANDLE file, const std::byte* buffer, std::int64_t size, std::int64_t at);

// The first `size` bytes of one file written over those of another; false
// when that stopped short.
bool CopyContents(HANDLE from, HANDLE to, std::int64_t size);

// A handle read and written as a device, every byte through the table.
class HandleDevice : public QIODevice
{
public:
    explicit HandleDevice(HANDLE file, OpenMode mode);

    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    HANDLE file_;
    qint64 at_ = 0;
};

} // namespace platform
