#pragma once

#include "CommandLineArgument.h"

#include <QList>
#include <QString>
#include <functional>

// Where a run from the command line reports: a line for each track done, and
// every failure and usage error, one line each.
struct ConsoleOutput
{
    std::function<void(const QString& line)> Line;
    std::function<void(const QString& line)> Error;
};

// The exit statuses of a run from the command line.
inline constexpr int AllTracksDone = 0;
inline constexpr int SomeTrackFailed = 1;
inline constexpr int UsageError = 2;

// Whether the arguments ask for the command line's work rather than the
// window: one of its options is among them. Anything else, no arguments or
// one track included, is the window's as ever. Needs no application object.
bool IsConsoleCommand(int argc, const char* const* argv);

// Shows, or recolours and saves, each track that `given` (what followed the
// program's name) names, and returns the exit status. A usage error touches
// no file. `afterRead`, when given, is called between reading each track to
// be recoloured and saving it.
int RunConsoleCommand(const QList<platform::TArgument>& given, const ConsoleOutput& output,
                      const std::function<void(const QString& path)>& afterRead = {});

// main()'s part of it: an application object without any window, and the
// standard output and error.
int RunConsoleProgram(int& argc, char** argv);
