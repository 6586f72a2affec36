/*
 * Keeps a byte image in one heap buffer and remembers the file it was last loaded from or saved
 * to. Writes change the image in place and first set aside the file bytes they are about to
 * replace, so that file can still be compared without a second full copy. A successful load or
 * save starts the record afresh.
 */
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
    // The second test matters where size_t is narrower than 64 bits: the cast below would cut the
    // size and give too small a buffer.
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
    // Has to run before the copy below, while data_ still holds the old bytes. With no last file
    // lastSize_ is -1, so the range is empty and nothing is kept.
    KeepLastFile(position_, std::min(end, lastSize_));
    // Growing by half spares repeated small appends a full copy each time: a full 100-byte buffer
    // that needs 101 gets 150.
    if (end > capacity_)
        Reserve(std::max(end, capacity_ + capacity_ / 2));
    // Reserve leaves new bytes uninitialised, so a gap between the old end and the position is
    // zeroed here.
    if (position_ > size_)
        std::memset(data_.get() + size_, 0, static_cast<std::size_t>(position_ - size_));
    std::memcpy(data_.get() + position_, buffer, static_cast<std::size_t>(count));
    size_ = std::max(size_, end);
    position_ = end;
    return count;
}

// Before bytes of the last file are overwritten, what they were is kept, in
// one run from the first to the last byte overwritten: a save after a colour
// change keeps 36 bytes.
void TMemoryStream::KeepLastFile(std::int64_t from, std::int64_t to)
{
    if (from >= to)
        return;
    const std::byte* const data = data_.get();
    if (lastKept_.empty()) {
        lastKeptAt_ = from;
        lastKept_.assign(data + from, data + to);
        return;
    }
    // Taken before the front insertion, which moves lastKeptAt_ and lengthens the run. Bytes
    // between separate writes are kept too: with 10 to 14 kept, a write over 20 to 24 adds 14 to
    // 24.
    const std::int64_t keptEnd = lastKeptAt_ + static_cast<std::int64_t>(lastKept_.size());
    if (from < lastKeptAt_) {
        lastKept_.insert(lastKept_.begin(), data + from, data + lastKeptAt_);
        lastKeptAt_ = from;
    }
    if (to > keptEnd)
        lastKept_.insert(lastKept_.end(), data + keptEnd, data + to);
}

void TMemoryStream::StartLastFile() noexcept
{
    lastSize_ = size_;
    lastKeptAt_ = 0;
    lastKept_.clear();
}

bool TMemoryStream::MatchesLastFile(QIODevice& file) const
{
    if (lastSize_ < 0)
        return false;
    const std::int64_t keptEnd = lastKeptAt_ + static_cast<std::int64_t>(lastKept_.size());
    const auto lastByte = [&](std::int64_t at) {
        return at >= lastKeptAt_ && at < keptEnd
                   ? lastKept_[static_cast<std::size_t>(at - lastKeptAt_)]
                   : data_[static_cast<std::size_t>(at)];
    };
    std::vector<std::byte> chunk(std::size_t{64} * 1024);
    std::int64_t at = 0;
    for (;;) {
        const qint64 n =
            file.read(reinterpret_cast<char*>(chunk.data()), static_cast<qint64>(chunk.size()));
        if (n < 0)
            return false;
        if (n == 0)
            return at == lastSize_;
        // A file longer than the last one fails here, which also keeps lastByte within the image.
        if (n > lastSize_ - at)
            return false;
        for (qint64 i = 0; i < n; ++i)
            if (chunk[static_cast<std::size_t>(i)] != lastByte(at + i))
                return false;
        at += n;
    }
}

void TMemoryStream::Reserve(std::int64_t capacity)
{
    auto grown = Allocate(capacity);
    // An empty stream may have no buffer yet, and memcpy must not be given a null pointer.
    if (size_ > 0)
        std::memcpy(grown.get(), data_.get(), static_cast<std::size_t>(size_));
    data_ = std::move(grown);
    capacity_ = capacity;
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
    StartLastFile();
}

SavedFile TMemoryStream::SaveToFile(const QString& path, const ExpectedFile* expected,
                                    const FileRoute* route)
{
    Replacement replacement(path, expected, route);
    // Braces evaluate left to right, so Route() is asked after Write(). If Write() throws, the
    // record of the last file stays as it was.
    SavedFile written{replacement.Write(Bytes()), replacement.Route()};
    StartLastFile();
    return written;
}

void TMemoryStream::Clear() noexcept
{
    data_.reset();
    size_ = 0;
    capacity_ = 0;
    position_ = 0;
    lastSize_ = -1;
    lastKeptAt_ = 0;
    lastKept_.clear();
}

} // namespace platform
