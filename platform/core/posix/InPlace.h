#pragma once

#include "FileAccess.h"
#include "posix/Target.h"

#include <cstddef>
#include <span>

// The save that writes over the opened file itself.
namespace platform::posix {

// Writes only the bytes of contents that differ from the target's file, and
// gives back the mode writing may have cleared; the state of the file after.
FileStamp SaveInPlace(const Target& target, const ExpectedFile* expected,
                      std::span<const std::byte> contents);

} // namespace platform::posix
