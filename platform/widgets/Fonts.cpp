/*
 * Sets a widget's font from a list of preferred faces.
 */
#include "Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace platform {

void SetFormFont(QWidget* widget, const QStringList& faces, int pixelHeight, bool bold)
{
    QFont font = QApplication::font();
    for (const QString& face : faces) {
        if (QFontDatabase::hasFamily(face)) {
            font = QFont(face);
            break;
        }
    }
    // The height is set last, since a font built from a face name starts with a default size.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace platform
