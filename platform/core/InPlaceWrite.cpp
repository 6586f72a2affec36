#include "InPlaceWrite.h"

#include "PlatformErrors.h"
#include "SaveSteps.h"

#include <vector>

namespace platform {

bool WriteInPlace(InPlaceFile& file, std::span<const std::byte> contents, std::int64_t oldSize,
                  const ExpectedFile* expected)
{
    // The first and the last byte that differ: usually the colour block.
    const std::int64_t newSize = std::ssize(contents);
    const ByteRun run = DifferingRun(contents, oldSize, expected,
                                     [&](std::byte* data, std::int64_t size, std::int64_t at) {
                                         return file.ReadAt(data, size, at);
                                     });
    if (run.First >= run.End && newSize == oldSize)
        return false;

    // The old bytes of what is rewritten, to put back if the write fails: in
    // memory for a few, in a copy beside the file for more.
    std::vector<std::byte> oldBytes;
    const bool small = newSize == oldSize && run.End - run.First <= SmallWrite;
    if (small) {
        oldBytes.resize(static_cast<std::size_t>(run.End - run.First));
        if (file.ReadAt(oldBytes.data(), std::ssize(oldBytes), run.First) != std::ssize(oldBytes))
            throw StreamWriteError();
    } else {
        file.KeepCopy(oldSize);
    }
    file.LastLook();
    try {
        file.WriteAt(contents.subspan(static_cast<std::size_t>(run.First),
                                      static_cast<std::size_t>(run.End - run.First)),
                     run.First);
        if ((newSize < oldSize && !file.SetSize(newSize)) || !file.Flush())
            throw StreamWriteError();
    } catch (...) {
        // Without the old contents back in the file, their copy stays.
        if (!(small ? file.PutBack(oldBytes, run.First) : file.PutCopyBack(oldSize)))
            file.LeaveCopy();
        throw;
    }
    return true;
}

} // namespace platform
