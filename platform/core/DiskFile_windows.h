#pragma once

#include "FileAccess.h"
#include "WindowsCalls.h"

#include <optional>
#include <string>

namespace platform {

// The state of an open file on a disk: nothing for a pipe, a console or
// another device, a folder, or when the system cannot say.
std::optional<FileStamp> DiskFileStamp(HANDLE file);

// The state of the regular file at a system path now.
std::optional<FileStamp> StampAt(const std::wstring& name);

// The number of names the file has; nothing when the system cannot say.
std::optional<DWORD> LinkCount(HANDLE file);

// Those of its attributes that a new file in its place takes on (hidden,
// system, archive...; never read-only, which would bar the save's own
// writes); nothing when they cannot be read.
std::optional<DWORD> KeptAttributes(HANDLE file);

// Gives file the attributes; false when that failed.
bool SetAttributes(HANDLE file, DWORD attributes);

// Cuts or extends the file to size.
bool SetSize(HANDLE file, std::int64_t size);

// The identity of the folder at a system path, as the system reaches it now:
// the volume and index of a FileStamp, nothing when it cannot be opened.
std::optional<FileStamp> FolderIdentity(const std::wstring& folder);

} // namespace platform
