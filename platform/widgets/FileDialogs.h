#pragma once

#include "PathPieces.h"

#include <QString>
#include <QStringList>

class QFileDialog;

namespace platform {

// Shows a file dialog modally, starting in directory with name proposed. The
// chosen path comes back in the system's own notation, or empty when the user
// cancelled. On Windows the save dialog is the system's, shown without a
// default extension, so that a typed loop.txt comes back as loop.txt.
QString ChooseFile(QFileDialog* dialog, const QString& directory, const QString& name);

// The patterns of a name filter: "Images (*.png *.jpg)" gives *.png and *.jpg;
// a filter without a description is all patterns.
QStringList FilterPatterns(const QString& filter);

// The path a dialog returned, less any extension the dialog appended to the
// name the user typed (loop.txt that came back as loop.txt.rcd).
QString WithoutAddedExtension(const QString& returned, const QString& typed,
                              PathSyntax syntax = HostPathSyntax);

} // namespace platform
