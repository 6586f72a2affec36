#include "SystemSaveDialog.h"

namespace platform {

// Qt's file dialogs, native or not, leave the name to the program here.
std::optional<SystemChoice> ChooseWithSystemSaveDialog(QFileDialog*, const QString&, const QString&)
{
    return std::nullopt;
}

} // namespace platform
