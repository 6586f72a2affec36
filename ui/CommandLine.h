#pragma once

#include <QStringList>

class TMainForm;

// The program's only command line: an optional track file, opened as if it
// had been dropped on the window once the message loop runs. Anything else
// prints a usage line on stderr and the program starts without a file.
// arguments are QCoreApplication::arguments(), the program name first.
void OpenCommandLineTrack(TMainForm& form, const QStringList& arguments);
