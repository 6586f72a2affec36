#pragma once

#include "FileAccess.h"
#include "windows/Calls.h"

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

// Whether the file has the read-only attribute, which says that it is not
// to be written, even by those the system would let; nothing when the
// system cannot say.
std::optional<bool> ReadOnly(HANDLE file);

// Those of its attributes that a new file in its place takes on (hidden,
// system, archive...; never read-only, which would bar the save's own
// writes); nothing when they cannot be read.
std::optional<DWORD> KeptAttributes(HANDLE file);

// Gives file the attributes; false when that failed.
bool SetAttributes(HANDLE file, DWORD attributes);

// Gives `to` what `from` is besides its bytes: its attributes, its creation
// time and its access control list (its owner stays the saver's, as only
// the privileged may give a file away). False when any of it could not be
// read or given.
bool CopyIdentity(HANDLE from, HANDLE to);

// Renames the file that `file` holds, wherever it now is, to the full system
// path `to`, where nothing may be yet.
bool RenameHeld(HANDLE file, const std::wstring& to);

// Cuts or extends the file to size.
bool SetSize(HANDLE file, std::int64_t size);

// The identity of the folder at a system path, as the system reaches it now:
// the volume and index of a FileStamp, nothing when it cannot be opened.
std::optional<FileStamp> FolderIdentity(const std::wstring& folder);

} // namespace platform
