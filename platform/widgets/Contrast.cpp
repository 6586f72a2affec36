/*
 * Measures how well two colours stand apart and uses that to keep fixed-colour text and black
 * outlines legible under the system's theme. Two event filters, each a child of the widget it
 * watches, do the lasting work: one sets the widget's palette again after a palette change, the
 * other paints a light patch before the area draws itself. Both decide by the same ratio test, so
 * a change to the minimum moves both.
 */
#include "Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Outlines are black wherever a shape draws them.
const QColor OutlineColor = Qt::black;

bool Readable(const QColor& background, const QColor& text)
{
    return ContrastRatio(background, text) >= MinimumContrast;
}

class TTextColorKeeper : public QObject
{
public:
    TTextColorKeeper(QWidget* widget, const QColor& text)
        : QObject(widget), widget_(widget), text_(text)
    {
        // Windows hear of a new application palette directly; controls
        // inside them only as a change of their own palette.
        widget->installEventFilter(this);
        Apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == widget_ &&
            (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange))
            Apply();
        return false;
    }

private:
    void Apply()
    {
        // Setting the palette sends the widget a PaletteChange at once, which comes back through
        // the filter; without this check Apply would be entered again from inside setPalette.
        if (applying_)
            return;
        applying_ = true;
        widget_->setPalette(PaletteForText(QApplication::palette(widget_), text_));
        applying_ = false;
    }

    QWidget* widget_;
    QColor text_;
    bool applying_ = false;
};

class TOutlineBackdrop : public QObject
{
public:
    TOutlineBackdrop(QWidget* area, const QList<QWidget*>& drawing) : QObject(area)
    {
        for (QWidget* part : drawing)
            drawing_.append(part);
        area->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Painted under the area's children, which draw afterwards.
        if (event->type() == QEvent::Paint && watched == parent())
            Paint(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void Paint(QWidget* area) const
    {
        if (Readable(area->palette().color(area->backgroundRole()), OutlineColor))
            return;
        // A part's geometry is in its parent's coordinates, so the rectangle fits only when the
        // parts are direct children of the area. Hidden parts and ones already destroyed add
        // nothing.
        QRect united;
        for (const QPointer<QWidget>& part : drawing_) {
            if (part && part->isVisible())
                united |= part->geometry();
        }
        if (united.isEmpty())
            return;
        constexpr int Margin = 4;
        QPainter painter(area);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(LightFace());
        painter.drawRoundedRect(united.adjusted(-Margin, -Margin, Margin, Margin), Margin, Margin);
    }

    QList<QPointer<QWidget>> drawing_;
};

} // namespace

double RelativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

// The order of the colours does not matter: the lighter goes on top, so the result runs from 1 for
// equal colours to 21 for black and white. Black on the light face gives (0.871 + 0.05) / 0.05,
// about 18.4.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const double first = RelativeLuminance(a);
    const double second = RelativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor LightFace()
{
    return {0xF0, 0xF0, 0xF0};
}

QPalette PaletteForText(const QPalette& system, const QColor& text)
{
    // One background that fails is enough to give up the whole system palette, so system and
    // light-face backgrounds never mix. Black text on a window of #202020 has a ratio of about
    // 1.3, hence the light face.
    const bool keepSystem = Readable(system.color(QPalette::Window), text) &&
                            Readable(system.color(QPalette::Base), text) &&
                            Readable(system.color(QPalette::Button), text);
    // Bevels, highlight and disabled text all follow from the face colour.
    QPalette palette = keepSystem ? system : QPalette(LightFace());
    // Disabled text keeps its dimmed colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, text);
    }
    return palette;
}

void KeepTextColor(QWidget* widget, const QColor& text)
{
    new TTextColorKeeper(widget, text); // owned by the widget
}

void KeepOutlinesReadable(QWidget* area, const QList<QWidget*>& drawing)
{
    new TOutlineBackdrop(area, drawing); // owned by the area
}

} // namespace platform
