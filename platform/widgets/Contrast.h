#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

class QWidget;

namespace platform {

// Relative luminance and contrast ratio as the accessibility guidelines
// define them; text needs MinimumContrast against what lies behind it.
double RelativeLuminance(const QColor& color);
double ContrastRatio(const QColor& a, const QColor& b);
inline constexpr double MinimumContrast = 4.5;

// What the forms were drawn on: the light face of a classic desktop.
QColor LightFace();

// The palette for a window or control whose forms fix its text colour: the
// system's, with that text colour, as long as every background reads well
// under it; otherwise backgrounds of the light face (a dark theme under black
// text).
QPalette PaletteForText(const QPalette& system, const QColor& text);

// Gives the widget PaletteForText of the application's palette, now and
// whenever the application's palette changes (the user switches theme).
void KeepTextColor(QWidget* widget, const QColor& text);

// Shapes keep their black outlines. Where the area's background would swallow
// them, the area paints the light face behind the drawing: the united
// rectangles of the given parts, with a small margin.
void KeepOutlinesReadable(QWidget* area, const QList<QWidget*>& drawing);

} // namespace platform
