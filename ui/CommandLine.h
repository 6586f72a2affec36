#pragma once

#include "CommandLineArgument.h"

#include <QList>

class TMainForm;

// The program's only command line: an optional track file, opened as if it
// had been dropped on the window once the message loop runs. Anything else
// prints a usage line on stderr and the program starts without a file.
// given is what followed the program's name.
void OpenCommandLineTrack(TMainForm& form, const QList<platform::TArgument>& given);
