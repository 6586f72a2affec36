/*
 * Builds the tool-bar icons as lists of filled and outlined paths and paints them on demand. Each
 * public function hands its list to an icon engine, which QIcon then owns. Requests for a pixmap
 * go through scaledPixmap, which makes a transparent picture and calls the same paint that draws
 * directly on a painter. Colours are swapped for greys only while painting, so one drawing serves
 * the enabled and the disabled look.
 */
#include "ToolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Every drawing lives on this grid; outlines sit on half units so that they
// land on whole pixels at 20 px.
constexpr qreal GridSize = 20.0;

// An Outline left at its transparent default means fill only: paint skips the stroke when its
// alpha is 0.
struct TShape
{
    QPainterPath Path;
    QColor Fill;
    QColor Outline = Qt::transparent;
};

using TDrawing = std::vector<TShape>;

// closeSubpath joins the last corner to the first; without it the fill would look the same but the
// outline would lack that edge.
QPainterPath Polygon(std::initializer_list<QPointF> corners)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(corners));
    path.closeSubpath();
    return path;
}

// Takes the four edges, not a width and height: Box(11, 4, 13, 7) is 2 wide and 3 high.
QPainterPath Box(qreal left, qreal top, qreal right, qreal bottom)
{
    QPainterPath path;
    path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
    return path;
}

QPainterPath Dot(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Qt greys only pixmap-backed icons by itself. Fills keep their relative
// lightness in a pale band, so a disabled picture still shows its parts.
QColor GreyedFill(const QColor& colour)
{
    if (colour.alpha() == 0)
        return colour;
    constexpr int Darkest = 0xc0;
    constexpr int Lightest = 0xf0;
    // Multiplying before the integer division keeps the fraction. Black gives 192 and white 240;
    // the folder's yellow front has grey 207, so 192 + 207 * 48 / 255 = 230.
    const int level = Darkest + qGray(colour.rgb()) * (Lightest - Darkest) / 255;
    return {level, level, level, colour.alpha()};
}

// One grey for every visible outline, darker than the whole band of greyed fills, so edges still
// stand out.
QColor GreyedOutline(const QColor& colour)
{
    return colour.alpha() == 0 ? colour : QColor(0x80, 0x80, 0x80, colour.alpha());
}

class TDrawnIconEngine final : public QIconEngine
{
public:
    explicit TDrawnIconEngine(TDrawing drawing) : drawing_(std::move(drawing)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        const bool greyed = mode == QIcon::Disabled;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Centres the square drawing in the rectangle. This must precede the scaling, or the
        // offset would be scaled too: a 40 x 30 rectangle gives side 30, a shift of 5 and a scale
        // of 1.5.
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / GridSize, side / GridSize);
        // List order is stacking order: later shapes cover earlier ones.
        for (const TShape& shape : drawing_) {
            const QColor fill = greyed ? GreyedFill(shape.Fill) : shape.Fill;
            const QColor outline = greyed ? GreyedOutline(shape.Outline) : shape.Outline;
            painter->fillPath(shape.Path, fill);
            if (outline.alpha() != 0)
                painter->strokePath(
                    shape.Path, QPen(outline, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks for device pixels here and passes the ratio they are meant
    // for; drawing straight at that size keeps HiDPI buttons sharp.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        if (size.isEmpty())
            return {};
        QPixmap picture(size);
        // A new QPixmap starts with undefined contents, so it is cleared before the shapes go on.
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        // Set only after painting, since a painter on a pixmap with ratio 2 would draw everything
        // twice as large. A 40 x 40 picture at ratio 2 then shows as 20 x 20.
        picture.setDevicePixelRatio(scale > 0 ? scale : 1.0);
        return picture;
    }

    QIconEngine* clone() const override
    {
        // The caller owns the copy, as QIconEngine::clone requires.
        return std::make_unique<TDrawnIconEngine>(*this).release();
    }

    QString key() const override { return QStringLiteral("PlumbrightDrawnIcon"); }

private:
    const TDrawing drawing_;
};

QIcon DrawnIcon(TDrawing drawing)
{
    // QIcon takes the engine over and deletes it with its last copy.
    return QIcon(std::make_unique<TDrawnIconEngine>(std::move(drawing)).release());
}

} // namespace

QIcon OpenFolderIcon()
{
    const QColor edge(0x7a, 0x55, 0x00);
    // Back, paper, then front flap, which hides the paper's lower part and shares the back's two
    // bottom corners.
    return DrawnIcon({
        {Polygon({{1.5, 3.5}, {7, 3.5}, {8.5, 5}, {15.5, 5}, {15.5, 16.5}, {1.5, 16.5}}),
         QColor(0xd9, 0xa5, 0x20), edge},
        {Box(3.5, 6.5, 13.5, 14), Qt::white, QColor(0x80, 0x80, 0x80)},
        {Polygon({{1.5, 16.5}, {4.5, 9.5}, {18.5, 9.5}, {15.5, 16.5}}), QColor(0xff, 0xd8, 0x4d),
         edge},
    });
}

QIcon FloppyDiskIcon()
{
    const QColor body(0x1a, 0x3d, 0x8f);
    const QColor edge(0x0a, 0x1a, 0x45);
    const QColor writing(0x7f, 0x8f, 0xb8);
    return DrawnIcon({
        {Polygon({{2.5, 2.5}, {15, 2.5}, {17.5, 5}, {17.5, 17.5}, {2.5, 17.5}}), body, edge},
        {Box(5.5, 2.5, 14.5, 8.5), QColor(0xc9, 0xce, 0xd6), edge},
        {Box(11, 4, 13, 7), body},
        {Box(4.5, 10.5, 15.5, 17.5), QColor(0xf4, 0xf4, 0xf4), edge},
        {Box(6, 12, 14, 13), writing},
        {Box(6, 14, 14, 15), writing},
    });
}

QIcon OpenDoorIcon()
{
    const QColor edge(0x3e, 0x24, 0x10);
    // The slanted leaf comes after the dark opening it partly covers, and the knob last, on the
    // leaf.
    return DrawnIcon({
        {Box(3.5, 1.5, 16.5, 18.5), QColor(0x8b, 0x5a, 0x2b), edge},
        {Box(5.5, 3.5, 14.5, 18.5), QColor(0x2a, 0x22, 0x33), edge},
        {Polygon({{5.5, 3.5}, {11.5, 1.5}, {11.5, 19.5}, {5.5, 18.5}}), QColor(0xb5, 0x65, 0x1d),
         edge},
        {Dot({10, 11}, 1), QColor(0xf2, 0xc1, 0x4e)},
    });
}
