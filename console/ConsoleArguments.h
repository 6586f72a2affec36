#pragma once

#include "ProgramArgument.h"

#include <QList>
#include <QStringList>

// Whether the arguments ask for the command line's work rather than the
// window: anything that looks like an option and is not Qt's own, or more
// than one track. What a launcher or a file manager passes (one track, or
// nothing) is the window's, as are Qt's own options such as -platform.
// Needs no application object.
bool IsConsoleCommand(int argc, const char* const* argv);

// The arguments without Qt's own options and their values, which the
// window's application object would have taken.
QList<platform::TArgument> WithoutQtOptions(const QList<platform::TArgument>& given);

// The --help text, each line at most 80 columns.
QStringList HelpLines();
