#include "FirstPaint.h"

#include <QEvent>
#include <QWidget>

namespace bench {

FirstPaint::FirstPaint(QWidget& window, std::function<void()> painted)
    : painted_(std::move(painted))
{
    window.installEventFilter(this);
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (!seen_ && event->type() == QEvent::Paint) {
        seen_ = true;
        // The paint is still ahead of us here, and the children and the flush
        // follow it in the same pass; a queued call runs once all that is done.
        QMetaObject::invokeMethod(this, painted_, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bench
