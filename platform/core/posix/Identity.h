#pragma once

#include <sys/stat.h>

// What a file is besides its bytes: owner, group, mode and attributes.
namespace platform::posix {

// Gives `to` the owner, group, attributes and mode of the file open as `from`
// (its descriptor: not whatever the path names by now). False when any of them
// did not take, so that replacing would change what the file is.
bool CopyIdentity(int from, int to, const struct stat& status);

// Writing may clear the set-id bits; they are put back. False when the file
// does not end with the mode it had.
bool KeepMode(int fd, const struct stat& status);

// The kernel clears set-user-id, and set-group-id on a group-executable file,
// when anyone but the owner writes it; only root has them put back.
bool WritingClearsSetIdBits(const struct stat& status);

} // namespace platform::posix
