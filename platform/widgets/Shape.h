#pragma once

#include <QColor>
#include <QWidget>

namespace platform {

// A filled figure with a one-pixel black outline. Only the figure is painted,
// but the whole rectangle takes the pointer.
class TShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool circle READ IsCircle WRITE setCircle)
    Q_PROPERTY(QColor brushColor READ BrushColor WRITE SetBrushColor)

public:
    explicit TShape(QWidget* parent = nullptr);

    bool IsCircle() const noexcept { return circle_; }
    // Named for the form compiler, which calls set<Property>.
    void setCircle(bool circle);

    const QColor& BrushColor() const noexcept { return brush_; }
    void SetBrushColor(const QColor& color);

    // The figure's outline in widget coordinates: a circle as large as the
    // shorter side, centred, or the whole rectangle.
    QRect FigureRect() const;

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool circle_ = false;
    QColor brush_ = Qt::white;
};

} // namespace platform
