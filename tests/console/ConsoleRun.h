#pragma once

#include "TrackColor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

namespace console {

// The program as it ships, started on the console with `arguments` in
// `folder`: what it printed, each stream with the line ends of Linux.
struct ConsoleRun
{
    bool Finished = false;
    int ExitCode = -1;
    QString Output;
    QString Errors;
};

ConsoleRun RunProgram(const QStringList& arguments, const QString& folder);

// A made-up track of `size` bytes with the three colours in its block.
QByteArray Track(std::int64_t size, std::uint32_t seed, const std::array<TColor, 3>& colours);

} // namespace console
