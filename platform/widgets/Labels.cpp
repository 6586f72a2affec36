/*
 * Enlarges a label to fit its text and then shifts it within its parent; neither dimension ever
 * shrinks.
 */
#include "Labels.h"

#include <QLabel>

namespace platform {

void FitLabelToText(QLabel* label)
{
    QSize needed = label->sizeHint();
    // Some glyphs reach past their advance; the ink must fit too.
    const QRect ink = label->fontMetrics().boundingRect(label->text());
    const int frame = label->width() - label->contentsRect().width();
    // Ink can also start left of the origin: from -2 to 49, right() + 1 is 50 but the width is 52,
    // so the larger counts.
    needed.setWidth(std::max(needed.width(), std::max(ink.right() + 1, ink.width()) + frame));
    QRect geometry = label->geometry();
    geometry.setWidth(std::max(geometry.width(), needed.width()));
    geometry.setHeight(std::max(geometry.height(), needed.height()));
    if (const QWidget* parent = label->parentWidget()) {
        const QRect inside = parent->contentsRect();
        if (geometry.right() > inside.right())
            geometry.moveRight(inside.right());
        // Checked after the right edge, so a label wider than its parent keeps the start of its
        // text in view.
        if (geometry.left() < inside.left())
            geometry.moveLeft(inside.left());
    }
    label->setGeometry(geometry);
}

} // namespace platform
