#include "Shape.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::setCircle(bool circle)
{
    circle_ = circle;
    update();
}

void TShape::SetBrushColor(const QColor& color)
{
    if (brush_ == color)
        return;
    brush_ = color;
    update();
}

QRect TShape::FigureRect() const
{
    if (!circle_)
        return rect();
    const int side = std::min(width(), height());
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The outline lies on the figure's outermost pixels, inside its rectangle.
    const QRectF figure = QRectF(FigureRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    if (circle_) {
        painter.drawEllipse(figure);
    } else {
        painter.drawRect(figure);
    }
}

void TShape::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

} // namespace platform
