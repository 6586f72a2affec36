#pragma once

#include <QString>

class QWidget;

namespace platform {

// Shows caption on the window exactly as given. Qt takes "[*]" in a window
// title for the place of its "modified" mark and drops it; a file name may
// well contain it.
void SetCaption(QWidget* window, const QString& caption);

} // namespace platform
