#pragma once

#include <QString>
#include <optional>

class QFileDialog;

namespace platform {

// What the user chose in the system's dialog: the path it returned, empty
// when cancelled, and the name as typed into its name field.
struct SystemChoice
{
    QString Returned;
    QString Typed;
};

// The system's own save dialog with the settings of dialog, where the program
// shows system dialogs and Qt's would not do; nothing when it cannot be shown.
std::optional<SystemChoice>
ChooseWithSystemSaveDialog(QFileDialog* dialog, const QString& directory, const QString& name);

} // namespace platform
