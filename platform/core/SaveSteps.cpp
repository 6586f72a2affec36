/*
 * Works out which bytes of an old file a save must overwrite, and writes bytes to a Qt device
 * until they are all taken. The comparison scans forward in 64 KiB pieces for the first difference
 * and, when the sizes match, backward for the last one, so an unchanged head or tail stays out of
 * the run. Read and write failures alike end in StreamWriteError.
 */
#include "SaveSteps.h"

#include "PlatformErrors.h"

#include <QIODevice>
#include <algorithm>
#include <vector>

namespace platform {

ByteRun DifferingRun(std::span<const std::byte> contents, std::int64_t oldSize,
                     const ExpectedFile* expected, const ReadAtOffset& readAt)
{
    const std::int64_t newSize = std::ssize(contents);
    const std::int64_t common = std::min(newSize, oldSize);
    // The hinted run is taken without looking at the old bytes, so both sizes must agree and 0 <=
    // first <= second <= oldSize must hold; otherwise the file is compared.
    const bool known = expected != nullptr && expected->Differs && newSize == oldSize &&
                       expected->Stamp.Size == oldSize && expected->Differs->first >= 0 &&
                       expected->Differs->first <= expected->Differs->second &&
                       expected->Differs->second <= oldSize;
    if (known)
        return {expected->Differs->first, expected->Differs->second};

    std::vector<std::byte> chunk(std::size_t{1} << 16);
    std::int64_t first = common;
    for (std::int64_t at = 0; at < common && first == common;) {
        const std::int64_t n = readAt(chunk.data(), std::min(common - at, std::ssize(chunk)), at);
        if (n <= 0)
            throw StreamWriteError();
        const auto mismatch =
            std::mismatch(chunk.begin(), chunk.begin() + n, contents.begin() + at);
        if (mismatch.first != chunk.begin() + n)
            first = at + (mismatch.first - chunk.begin());
        at += n;
    }
    // If nothing differed, first is still common: old size 10 and new size 15 give [10, 15), while
    // 15 and 10 give the empty [10, 10).
    if (newSize != oldSize)
        return {first, newSize};
    // Of the same size: the last byte that differs, found from the end.
    std::int64_t end = first;
    for (std::int64_t to = common; to > first && end == first;) {
        const std::int64_t from = std::max(first, to - std::ssize(chunk));
        // A short read is an error here, unlike in the forward scan: the bytes are checked from
        // the chunk's end, which would still hold an earlier read.
        if (readAt(chunk.data(), to - from, from) != to - from)
            throw StreamWriteError();
        for (std::int64_t at = to; at > from; --at)
            if (chunk[static_cast<std::size_t>(at - 1 - from)] !=
                contents[static_cast<std::size_t>(at - 1)]) {
                end = at;
                break;
            }
        to = from;
    }
    return {first, end};
}

void WriteWhole(QIODevice& device, std::span<const std::byte> contents)
{
    const auto size = std::ssize(contents);
    for (qint64 done = 0; done < size;) {
        const qint64 n =
            device.write(reinterpret_cast<const char*>(contents.data()) + done, size - done);
        // Zero counts as failure too, since a device that takes nothing would keep this loop
        // running forever.
        if (n <= 0)
            throw StreamWriteError();
        done += n;
    }
}

void WriteWholeAt(QIODevice& device, std::span<const std::byte> contents, std::int64_t at)
{
    if (!device.seek(at))
        throw StreamWriteError();
    WriteWhole(device, contents);
}

} // namespace platform
