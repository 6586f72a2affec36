#pragma once

#include <QColor>
#include <QWidget>

namespace platform {

// A filled figure with a one-pixel black outline. Only the figure is painted,
// but the whole rectangle takes the pointer.
class TShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool circle READ IsCircle WRITE SetCircle)
    Q_PROPERTY(QColor brushColor READ BrushColor WRITE SetBrushColor)

public:
    explicit TShape(QWidget* parent = nullptr);

    bool IsCircle() const noexcept { return circle_; }
    void SetCircle(bool circle);

    const QColor& BrushColor() const noexcept { return brush_; }
    void SetBrushColor(const QColor& color);

    // The figure's outline in widget coordinates: a circle as large as the
    // shorter side, centred, or the whole rectangle.
    QRect FigureRect() const;

    // What a screen reader calls the part; it reads it with the fill colour,
    // as in "Rail colour, #1F8A3C".
    void SetAccessibleLabel(const QString& label);

    // Space or Enter on a focused shape, or the accessible press action.
    void Activate();

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    void Activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateAccessibleName();

    bool circle_ = false;
    QColor brush_ = Qt::white;
    QString accessibleLabel_;
};

// Lets assistive technology see shapes as buttons that can be pressed.
void InstallShapeAccessibility();

} // namespace platform
