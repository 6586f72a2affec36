#include "MemoryStream.h"

#include "FileAccess.h"
#include "PlatformErrors.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace platform {

namespace {

std::unique_ptr<std::byte[]> Allocate(std::int64_t size)
{
    if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max())
        throw OutOfMemoryError();
    // The nothrow form, owned at once: a refused allocation must come back as
    // our error, also under sanitizers whose throwing new aborts instead.
    std::unique_ptr<std::byte[]> buffer(new (std::nothrow)
                                            std::byte[static_cast<std::size_t>(size)]);
    if (!buffer)
        throw OutOfMemoryError();
    return buffer;
}

} // namespace

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) noexcept
{
    if (position_ < 0 || position_ >= size_ || count <= 0)
        return 0;
    const std::int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_.get() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (position_ < 0 || count <= 0)
        return 0;
    if (count > std::numeric_limits<std::int64_t>::max() - position_)
        throw OutOfMemoryError();
    const std::int64_t end = position_ + count;
    if (end > capacity_)
        Reserve(std::max(end, capacity_ + capacity_ / 2));
    if (position_ > size_)
        std::memset(data_.get() + size_, 0, static_cast<std::size_t>(position_ - size_));
    std::memcpy(data_.get() + position_, buffer, static_cast<std::size_t>(count));
    size_ = std::max(size_, end);
    position_ = end;
    return count;
}

void TMemoryStream::Reserve(std::int64_t capacity)
{
    auto grown = Allocate(capacity);
    if (size_ > 0)
        std::memcpy(grown.get(), data_.get(), static_cast<std::size_t>(size_));
    data_ = std::move(grown);
    capacity_ = capacity;
}

FileStamp TMemoryStream::LoadFromFile(const QString& path)
{
    InputFile file(path);
    LoadFromDevice(file.Device());
    return file.Stamp();
}

void TMemoryStream::LoadFromDevice(QIODevice& device)
{
    const std::int64_t size = device.size() - device.pos();
    auto buffer = Allocate(size);
    std::int64_t done = 0;
    while (done < size) {
        const qint64 n = device.read(reinterpret_cast<char*>(buffer.get()) + done, size - done);
        if (n <= 0)
            throw StreamReadError();
        done += n;
    }
    data_ = std::move(buffer);
    size_ = size;
    capacity_ = size;
    position_ = 0;
}

FileStamp TMemoryStream::SaveToFile(const QString& path) const
{
    return SaveToFile(path, {});
}

FileStamp TMemoryStream::SaveToFile(const QString& path, const DeviceFilter& through) const
{
    Replacement replacement(path);
    QIODevice& device = through ? through(replacement.Device()) : replacement.Device();
    std::int64_t done = 0;
    while (done < size_) {
        const qint64 n =
            device.write(reinterpret_cast<const char*>(data_.get()) + done, size_ - done);
        if (n <= 0)
            throw StreamWriteError();
        done += n;
    }
    return replacement.Commit();
}

void TMemoryStream::Clear() noexcept
{
    data_.reset();
    size_ = 0;
    capacity_ = 0;
    position_ = 0;
}

} // namespace platform
