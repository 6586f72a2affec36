#pragma once

#include "FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

class QIODevice;

namespace platform {

// How a save puts the new contents at the name.
enum class SaveWay
{
    Create,  // nothing is there: a new file is put at the name
    Replace, // a new file takes the place of the old one
    InPlace, // the opened file itself is overwritten
};

// The bytes [First, End) of new contents that an in-place write must put
// over the old file.
struct ByteRun
{
    std::int64_t First = 0;
    std::int64_t End = 0;
};

// Reads up to size bytes of the old file at offset at; how many it read, or
// a negative count when it could not.
using ReadAtOffset =
    std::function<std::int64_t(std::byte* data, std::int64_t size, std::int64_t at)>;

// The one run outside which contents equal the old file of oldSize bytes, up
// to the shorter one's end; with other sizes the run goes to the end of
// contents. The run that the expected file names is taken where it fits, so
// the usual save after a colour change reads nothing. StreamWriteError when
// the old file cannot be read.
ByteRun DifferingRun(std::span<const std::byte> contents, std::int64_t oldSize,
                     const ExpectedFile* expected, const ReadAtOffset& readAt);

// Writes all of contents through device; StreamWriteError when it stops
// short.
void WriteWhole(QIODevice& device, std::span<const std::byte> contents);

// The same from offset at of device.
void WriteWholeAt(QIODevice& device, std::span<const std::byte> contents, std::int64_t at);

} // namespace platform
