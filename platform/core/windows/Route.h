#pragma once

#include "FileAccess.h"
#include "windows/Calls.h"

#include <optional>
#include <string>

namespace platform {

// The route that the full system path `name` takes now. `file`, when valid,
// is the file it reached, held open; otherwise the file is looked up, and
// without one the route ends at the name itself. Nothing when its folder
// cannot be reached or the system cannot say where the file is.
std::optional<FileRoute> RouteAt(const std::wstring& name, HANDLE file = INVALID_HANDLE_VALUE);

// The path a user knows for a system path: without the extended-length
// prefix.
QString UserPath(const std::wstring& name);

} // namespace platform
