#pragma once

#include <QString>

// A file's name as the command line prints it: as it is, unless it holds a
// character a terminal would act on rather than show (a newline, an escape,
// any control character); then quoted as `ls` quotes it for a shell, so that
// no name can clear the screen or pass for another line:
// 'a'$'\n''b.rcd'.
QString ShownName(const QString& name);

// The same in single quotes for a usage error, where a name is quoted
// anyway: 'notes.txt'; one that needs the quoting above has it instead.
QString QuotedName(const QString& name);
