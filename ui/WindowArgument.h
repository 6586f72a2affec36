#pragma once

#include "ProgramArgument.h"

#include <QList>

class TMainForm;

// The window's one argument: an optional track file, opened as if it had
// been dropped on the window once the message loop runs. given is what main()
// leaves to the window once the command line has taken every option and
// every run of several tracks: nothing, or one track, perhaps after "--".
void OpenWindowArgument(TMainForm& form, const QList<platform::TArgument>& given);
