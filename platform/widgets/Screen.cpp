/*
 * Centres by the size without window frame, so the title bar is not counted; without a screen
 * nothing moves.
 */
#include "Screen.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace platform {

void CentreOnScreen(QWidget* window)
{
    if (const QScreen* screen = window->screen()) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                screen->availableGeometry()));
    }
}

} // namespace platform
