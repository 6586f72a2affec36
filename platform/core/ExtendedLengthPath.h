#pragma once

#include <QString>

namespace platform {

// The extended-length form of a full Windows path (either separator), which
// Windows takes as it stands, without the 260-character limit:
// C:\dir\t.rcd becomes \\?\C:\dir\t.rcd and \\server\share\t.rcd becomes
// \\?\UNC\server\share\t.rcd. The system no longer cleans such a path, so it
// must already be full, as GetFullPathNameW makes it. Paths already in that
// form or in the device namespace (\\.\), and relative or rooted paths, come
// back with backslashes only, otherwise unchanged.
QString ExtendedLengthPath(const QString& path);

} // namespace platform
