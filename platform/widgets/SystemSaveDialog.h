#pragma once

#include <QString>
#include <optional>

class QFileDialog;

namespace platform {

// The system's own save dialog with the settings of dialog, where the program
// shows system dialogs and Qt's would not do: nothing when it cannot be shown,
// else the chosen path, empty when cancelled.
std::optional<QString> ChooseWithSystemSaveDialog(QFileDialog* dialog, const QString& directory,
                                                  const QString& name);

} // namespace platform
