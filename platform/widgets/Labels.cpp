#include "Labels.h"

#include <QLabel>

namespace platform {

void FitLabelToText(QLabel* label)
{
    const QSize needed = label->sizeHint();
    QRect geometry = label->geometry();
    geometry.setWidth(std::max(geometry.width(), needed.width()));
    geometry.setHeight(std::max(geometry.height(), needed.height()));
    if (const QWidget* parent = label->parentWidget()) {
        const QRect inside = parent->contentsRect();
        if (geometry.right() > inside.right())
            geometry.moveRight(inside.right());
        if (geometry.left() < inside.left())
            geometry.moveLeft(inside.left());
    }
    label->setGeometry(geometry);
}

} // namespace platform
