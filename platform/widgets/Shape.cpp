#include "Shape.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace platform {

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetCircle(bool circle)
{
    circle_ = circle;
    update();
}

void TShape::SetBrushColor(const QColor& color)
{
    if (brush_ == color)
        return;
    brush_ = color;
    UpdateAccessibleName();
    update();
}

void TShape::SetAccessibleLabel(const QString& label)
{
    accessibleLabel_ = label;
    UpdateAccessibleName();
}

void TShape::UpdateAccessibleName()
{
    if (!accessibleLabel_.isEmpty())
        setAccessibleName(accessibleLabel_ + QStringLiteral(", ") + brush_.name().toUpper());
}

void TShape::Activate()
{
    emit Activated();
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
    if (hasFocus()) {
        // A dotted frame inside the figure, in whichever of black and white
        // stands out against the fill.
        QPen dots(brush_.lightness() > 127 ? Qt::black : Qt::white, 1, Qt::DotLine);
        painter.setPen(dots);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(FigureRect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
}

void TShape::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TShape::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat()) {
            event->accept();
            Activate();
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

namespace {

class TShapeAccessible : public QAccessibleWidget
{
public:
    explicit TShapeAccessible(TShape* shape) : QAccessibleWidget(shape, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        // Queued: the press opens a modal dialog, and the screen reader that
        // asked must get its answer now, not once that dialog is closed.
        if (action == pressAction()) {
            QMetaObject::invokeMethod(static_cast<TShape*>(widget()), &TShape::Activate,
                                      Qt::QueuedConnection);
        }
    }
};

QAccessibleInterface* ShapeAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TShape::staticMetaObject.className())) {
        if (auto* shape = qobject_cast<TShape*>(object))
            return new TShapeAccessible(shape); // owned by Qt's accessibility cache
    }
    return nullptr;
}

} // namespace

void InstallShapeAccessibility()
{
    QAccessible::installFactory(ShapeAccessibleFactory);
}

} // namespace platform
