/*
 * Deletes dialogs inside one TNoSettings scope, which outlasts every delete.
 */
#include "NoSettings.h"

namespace platform {

void DeleteDialogs(std::initializer_list<QObject*> dialogs)
{
    const TNoSettings noSettings;
    for (QObject* dialog : dialogs)
        delete dialog;
}

} // namespace platform
