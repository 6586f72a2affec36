/*
 * Renders the tool bar pictures to images and judges them by two measures: how much of the area is
 * covered and how strong the strongest colour is. The 20 x 20 rendering at ratio 1 sets the
 * coverage that the sharper and the disabled renderings must stay close to.
 */
#include "ToolIcons.h"

#include "QtPrinters.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <gtest/gtest.h>

namespace gui {
namespace {

struct TToolIconCase
{
    const char* Name;
    // A function rather than a finished icon, so that nothing is drawn during static
    // initialisation, when the QGuiApplication that pixmaps need may not exist yet.
    QIcon (*Make)();
};

const TToolIconCase ToolIconCases[] = {
    {"OpenFolder", OpenFolderIcon},
    {"FloppyDisk", FloppyDiskIcon},
    {"OpenDoor", OpenDoorIcon},
};

// Share of the pixmap that the picture covers.
double Coverage(const QImage& image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return double(covered) / (image.width() * image.height());
}

// Saturation runs from 0 for grey to 255. Without an opaque pixel the result is 0, so the test for
// grey relies on the coverage check to rule out a blank picture.
int MostSaturated(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                most = std::max(most, QColor(image.pixel(x, y)).hsvSaturation());
    return most;
}

TEST(ToolIcons, DrawAtEveryPixelRatioInColourAndGreyWhenDisabled)
{
    for (const TToolIconCase& icon : ToolIconCases) {
        SCOPED_TRACE(icon.Name);
        const QIcon picture = icon.Make();
        ASSERT_FALSE(picture.isNull());
        const QImage plain = picture.pixmap(QSize(20, 20), 1.0).toImage();
        const double plainCoverage = Coverage(plain);
        EXPECT_GT(plainCoverage, 0.3);
        EXPECT_GT(MostSaturated(plain), 100);

        for (const qreal ratio : {1.5, 2.0, 3.0}) {
            SCOPED_TRACE(ratio);
            const QPixmap sharp = picture.pixmap(QSize(20, 20), ratio);
            // Sizes are in device pixels: ratio 1.5 must give 30 x 30.
            EXPECT_EQ(sharp.size(), QSize(20, 20) * ratio);
            EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), ratio);
            EXPECT_NEAR(Coverage(sharp.toImage()), plainCoverage, 0.1);
        }

        const QImage greyed = picture.pixmap(QSize(20, 20), 2.0, QIcon::Disabled).toImage();
        EXPECT_NEAR(Coverage(greyed), plainCoverage, 0.1);
        EXPECT_LT(MostSaturated(greyed), 10);
    }
}

} // namespace
} // namespace gui
