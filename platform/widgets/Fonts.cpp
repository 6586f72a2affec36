#include "Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace platform {

void SetFormFont(QWidget* widget, const QString& family, int pixelHeight, bool bold)
{
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QApplication::font();
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace platform
