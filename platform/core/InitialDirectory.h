#pragma once

#include <QString>

namespace platform {

// Where a file dialog starts before any file was chosen, for a program whose
// dialog starts in windowsFolder (say E:\Games\tracks) on Windows: there on
// Windows, where it need not exist (the system's dialog then starts where it
// would for any program). Elsewhere players run Windows programs under Wine,
// so it is the same folder in the default Wine prefix under home where that
// is a folder, otherwise home itself.
QString InitialDirectory(const QString& windowsFolder, const QString& home);

} // namespace platform
