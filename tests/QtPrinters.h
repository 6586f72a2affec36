#pragma once

// How googletest shows Qt's values in a failure. Every test file that compares
// Qt types includes this: a file that does not would make googletest's printer
// for the same type a second time, without these, and the linker keeps either.

#include <QByteArray>
#include <QDir>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#ifdef QT_GUI_LIB
#include <QColor>
#include <QImage>
#include <QKeySequence>
#endif

// As googletest shows a std::string: quoted, escaped, and with the plain text
// too when it is not all ASCII.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << testing::PrintToString(text.toStdString());
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(list.at(i), os);
    }
    *os << '}';
}

// The size, and the bytes themselves while they fit on a line; larger images
// are compared with EXPECT_SAME_BYTES, which shows where they differ.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    constexpr qsizetype Shown = 40;
    *os << bytes.size() << " bytes";
    if (!bytes.isEmpty() && bytes.size() <= Shown)
        *os << ": " << bytes.toHex(' ').toStdString();
}

inline void PrintTo(const QDir& dir, std::ostream* os)
{
    PrintTo(dir.path(), os);
}

inline void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << " x " << size.height();
}

inline void PrintTo(const QSizeF& size, std::ostream* os)
{
    *os << size.width() << " x " << size.height();
}

inline void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << rect.width() << " x " << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}

#ifdef QT_GUI_LIB
inline void PrintTo(const QColor& color, std::ostream* os)
{
    *os << color.name(QColor::HexArgb).toStdString();
}

// Only what tells two pictures apart at a glance; the pixels would not help.
inline void PrintTo(const QImage& image, std::ostream* os)
{
    *os << "image " << image.width() << " x " << image.height() << " at "
        << image.devicePixelRatio() << "x";
}

inline void PrintTo(const QKeySequence& keys, std::ostream* os)
{
    PrintTo(keys.toString(), os);
}
#endif
