#pragma once

#include <QStringList>

class QWidget;

namespace platform {

// The first of faces, best first, that the system has, otherwise the system's
// UI font, at the given character height in pixels.
void SetFormFont(QWidget* widget, const QStringList& faces, int pixelHeight, bool bold = false);

} // namespace platform
