#include "Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace platform {

namespace {

// The faces that stand for a form's font, best first. Windows still has the
// raster "MS Sans Serif", but its TrueType twin keeps the same metrics and,
// unlike it, scales past 100 %. "System" is on every Windows as it always was.
QStringList FacesFor(const QString& family)
{
    if (family == QStringLiteral("MS Sans Serif"))
        return {QStringLiteral("Microsoft Sans Serif"), family};
    return {family};
}

} // namespace

void SetFormFont(QWidget* widget, const QString& family, int pixelHeight, bool bold)
{
    QFont font = QApplication::font();
    for (const QString& face : FacesFor(family)) {
        if (QFontDatabase::hasFamily(face)) {
            font = QFont(face);
            break;
        }
    }
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace platform
