#pragma once

#include "ProgramArgument.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Where a run from the command line reports: a line for each track done, and
// every failure and usage error, one line each. Line gives the reason when
// its line could not be written.
struct ConsoleOutput
{
    std::function<std::optional<QString>(const QString& line)> Line;
    std::function<void(const QString& line)> Error;
};

// The exit statuses of a run from the command line.
inline constexpr int AllTracksDone = 0;
inline constexpr int SomeTrackFailed = 1;
inline constexpr int UsageError = 2;

// Shows, or recolours and saves, each track that `given` (what followed the
// program's name) names, and returns the exit status. A usage error touches
// no track.
int RunConsoleCommand(const QList<platform::TArgument>& given, const ConsoleOutput& output);

// main()'s part of it: an application object without any window, and the
// standard output and error.
int RunConsoleProgram(int& argc, char** argv);
