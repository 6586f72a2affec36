#pragma once

#include "windows/Calls.h"

#include <QString>
#include <optional>
#include <string>

namespace platform {

// The name the system is given for path: made full as the system itself does
// it, then in the extended-length form, so that a track deeper than 260
// characters opens and saves whether or not long paths are switched on.
std::wstring SystemPath(const QString& path);

// Where an open handle's file is, every link and junction of the way
// followed, in the extended-length form; nothing when the system cannot say.
// `requested`, the full path it was opened by, lends its drive where the
// system can name the file only on its volume.
std::optional<std::wstring> FinalPath(HANDLE file, const std::wstring& requested);

// The folder part of a full system path, up to and with its last separator.
std::wstring FolderOf(const std::wstring& path);

} // namespace platform
