#pragma once

#include <QStringList>

// The forms' fonts, each as the faces that stand for it, best first.

// "System", which every Windows has as it always had.
QStringList SystemFont();

// "MS Sans Serif": Windows still has the raster face, but its TrueType twin
// keeps the same metrics and, unlike it, scales past 100 %.
QStringList MsSansSerifFont();
