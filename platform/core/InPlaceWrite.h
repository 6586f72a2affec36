#pragma once

#include "FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Up to this many differing bytes go to disk in one write call without a copy
// of the old ones: ending the process never leaves such a write half done,
// and a failure is undone from memory. A power cut during it may tear it, as
// it may any write in place. More are written only while a copy is kept.
inline constexpr std::int64_t SmallWrite = 512;

// What a write over the opened file needs of the system: the file itself,
// and a copy of its old contents beside it, made and removed by the system's
// code (the copy stays unless put back or kept).
class InPlaceFile
{
public:
    virtual ~InPlaceFile() = default;

    // Up to size bytes at offset at; fewer only at the end, negative on error.
    virtual std::int64_t ReadAt(std::byte* data, std::int64_t size, std::int64_t at) = 0;
    // The first size bytes copied beside the file and on disk; throws when
    // they cannot be.
    virtual void KeepCopy(std::int64_t size) = 0;
    // The last look before the write: the path still leads to this file,
    // which no other program changed meanwhile; throws when not.
    virtual void LastLook() = 0;
    // Throws StreamWriteError when not all of bytes are written at at.
    virtual void WriteAt(std::span<const std::byte> bytes, std::int64_t at) = 0;
    virtual bool SetSize(std::int64_t size) = 0;
    virtual bool Flush() = 0;
    // A failed write undone: the few old bytes from memory, or the whole
    // old contents from the copy; false when they are not back on disk.
    virtual bool PutBack(std::span<const std::byte> old, std::int64_t at) = 0;
    virtual bool PutCopyBack(std::int64_t size) = 0;
    // The copy stays for the user, the file not being put back.
    virtual void LeaveCopy() = 0;

protected:
    InPlaceFile() = default;
    InPlaceFile(const InPlaceFile&) = default;
    InPlaceFile& operator=(const InPlaceFile&) = default;
};

// Writes over the file of oldSize bytes only the run where contents differ:
// the old bytes of that run are kept first (in memory for a few, in a copy
// for more), looked at once more, written, and put back should the write
// fail. False when nothing differs and nothing was written.
bool WriteInPlace(InPlaceFile& file, std::span<const std::byte> contents, std::int64_t oldSize,
                  const ExpectedFile* expected);

} // namespace platform
