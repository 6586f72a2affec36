#include "Caption.h"

#include <QWidget>

namespace platform {

void SetCaption(QWidget* window, const QString& caption)
{
    // Qt shows a doubled "[*][*]" as one literal "[*]".
    QString escaped = caption;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}

} // namespace platform
