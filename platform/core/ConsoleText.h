#pragma once

#include <QString>
#include <cstdio>
#include <optional>

namespace platform {

// Writes one line to standard output or standard error as the system's
// console programs do: where it is a console, in the console's own way, so
// that every character shows; elsewhere (a pipe, a file) UTF-8 with the
// system's line end. A program started with no standard output at all (a
// windowed one on Windows) writes nowhere, which is no failure.
//
// For standard output, the system's reason when the line could not be
// written (a full disk, a closed pipe), nothing when it was.
std::optional<QString> WriteOutputLine(const QString& line);
void WriteErrorLine(const QString& line);

// The line in UTF-8 to a stream that is no console, through the C library,
// whose text mode writes the system's line end; the system's reason when it
// could not be written.
std::optional<QString> WriteStreamLine(std::FILE* stream, const QString& line);

} // namespace platform
