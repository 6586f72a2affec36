#pragma once

#include <QString>

namespace platform {

// Writes one line to standard output or standard error as the system's
// console programs do: where it is a console, in the console's own way, so
// that every character shows; elsewhere (a pipe, a file) UTF-8 with the
// system's line end. Nothing is said when the stream is closed.
void WriteOutputLine(const QString& line);
void WriteErrorLine(const QString& line);

} // namespace platform
