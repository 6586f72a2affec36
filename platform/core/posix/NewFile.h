#pragma once

#include "SaveSteps.h"
#include "posix/NamedFile.h"
#include "posix/Target.h"

#include <cstddef>
#include <span>

// The file the new contents are written to before they take the target's
// place: unnamed where the file system has such files, named otherwise.
namespace platform::posix {

struct NewFile
{
    Descriptor Unnamed;
    NamedFile Named{NewSuffix};

    int Fd() const noexcept { return Unnamed ? Unnamed.Get() : Named.Fd(); }
};

// Makes the new file for Create and Replace, given the old one's owner,
// group, mode and attributes; the way the save goes: InPlace where the new
// file cannot be made what the old one is (nothing is made then).
SaveWay MakeNewFile(const Target& target, NewFile& fresh);

// Writes contents to the new file, gives back the mode that writing may have
// cleared, and syncs it.
void WriteNew(const Target& target, SaveWay way, NewFile& fresh,
              std::span<const std::byte> contents);

} // namespace platform::posix
