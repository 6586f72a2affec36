#pragma once

#include <QString>

class QWidget;

namespace platform {

// The named family where the system has it, otherwise the system's UI font,
// at the given character height in pixels.
void SetFormFont(QWidget* widget, const QString& family, int pixelHeight, bool bold = false);

} // namespace platform
