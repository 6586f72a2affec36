#include "ProgramIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <array>
#include <map>
#include <memory>

namespace {

constexpr std::array Renders = {16, 32, 48, 64, 128, 256};

// Decodes a render only when a picture of that size is asked for: the window
// shows before any of them is needed, and most are never needed at all.
class TProgramIconEngine final : public QIconEngine
{
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The size is in device pixels; the render at least that large is used.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        if (size.isEmpty())
            return {};
        const int side = std::max(size.width(), size.height());
        int chosen = Renders.back();
        for (const int render : Renders) {
            if (render >= side) {
                chosen = render;
                break;
            }
        }
        QPixmap& render = renders_[chosen];
        if (render.isNull())
            render.load(QStringLiteral(":/icons/plumbright-%1.png").arg(chosen));
        QPixmap picture = render.size() == size
                              ? render
                              : render.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(scale > 0 ? scale : 1.0);
        return picture;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int render : Renders)
            sizes << QSize(render, render);
        return sizes;
    }

    QIconEngine* clone() const override
    {
        // The caller owns the copy, as QIconEngine::clone requires.
        return std::make_unique<TProgramIconEngine>(*this).release();
    }

    QString key() const override { return QStringLiteral("PlumbrightProgramIcon"); }

private:
    std::map<int, QPixmap> renders_;
};

} // namespace

QIcon ProgramIcon()
{
    // The resources live in a static library, so they must be pulled in by name.
    Q_INIT_RESOURCE(resources);
    // QIcon takes the engine over.
    return QIcon(std::make_unique<TProgramIconEngine>().release());
}
