#pragma once

#include <QString>

namespace platform {

// Where the open dialog starts before any file was chosen: the game's track
// folder on Windows, the home folder elsewhere. On Windows the folder need not
// exist; the system's dialog then starts where it would for any program.
QString InitialOpenDirectory();

} // namespace platform
