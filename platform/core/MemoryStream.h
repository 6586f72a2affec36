#pragma once

#include "FileAccess.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class QIODevice;

namespace platform {

// A growable byte image with a free position. A negative position is legal:
// reads and writes there move nothing, which is what lets callers address the
// end of a short image without checking its size first.
class TMemoryStream
{
public:
    TMemoryStream() = default;
    TMemoryStream(TMemoryStream&&) noexcept = default;
    TMemoryStream& operator=(TMemoryStream&&) noexcept = default;

    std::int64_t Size() const noexcept { return size_; }
    std::int64_t Position() const noexcept { return position_; }
    void SetPosition(std::int64_t position) noexcept { position_ = position; }

    // Copies min(count, Size() - Position()) bytes when the position lies inside
    // the image; otherwise copies nothing and leaves buffer untouched.
    std::int64_t Read(void* buffer, std::int64_t count) noexcept;

    // Writes at a non-negative position, growing the image past its end.
    std::int64_t Write(const void* buffer, std::int64_t count);

    // All or nothing: the image is replaced only once the whole device was
    // read, from its position to its end.
    void LoadFromDevice(QIODevice& device);

    // Replaces the target only once every byte reached the disk; on failure the
    // old file stays as it was and no temporary file is left behind. With
    // `expected`, a target that another program changed since is left alone:
    // FileChangedError; with `route`, a path that no longer leads where it
    // did: PlaceChangedError. Returns the state of the file written, whose
    // bytes are then the ones MatchesLastFile compares with, and the route
    // the save kept.
    SavedFile SaveToFile(const QString& path, const ExpectedFile* expected = nullptr,
                         const FileRoute* route = nullptr);

    // True when file, read from its position to its end, holds exactly the
    // bytes this stream last loaded or saved, whatever was written since.
    bool MatchesLastFile(QIODevice& file) const;
    // The run of bytes written over since then, within the last file's size:
    // outside it the image still equals that file up to its end. Empty when
    // nothing was.
    std::pair<std::int64_t, std::int64_t> ChangedSinceLastFile() const noexcept
    {
        return {lastKeptAt_, lastKeptAt_ + static_cast<std::int64_t>(lastKept_.size())};
    }

    std::span<const std::byte> Bytes() const noexcept
    {
        return {data_.get(), static_cast<std::size_t>(size_)};
    }

    void Clear() noexcept;

private:
    void Reserve(std::int64_t capacity);
    void KeepLastFile(std::int64_t from, std::int64_t to);
    void StartLastFile() noexcept;

    std::unique_ptr<std::byte[]> data_;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t position_ = 0;
    // The file last loaded or saved is the image's first lastSize_ bytes,
    // except that those from lastKeptAt_ on were overwritten since: lastKept_
    // holds what they were. No file: -1.
    std::int64_t lastSize_ = -1;
    std::int64_t lastKeptAt_ = 0;
    std::vector<std::byte> lastKept_;
};

} // namespace platform
