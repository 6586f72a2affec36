/*
 * Checks the main window and the About box at a device pixel ratio of 2, and the About box's
 * layout at whatever scale is set. The first two tests grab a window and compare single device
 * pixels with positions worked out by doubling logical ones. They skip themselves unless the
 * environment asks for a factor of 2. The last one compares font measurements with the label
 * sizes, all in logical pixels, so it holds at either scale.
 */
#include "MainWindowFixture.h"
#include "ProgramIcon.h"
#include "QtPrinters.h"
#include "ScreenColor.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace gui {
namespace {

using HiDpiTest = MainWindowTest;

// Run by CTest a second time with QT_SCALE_FACTOR=2.
TEST_F(HiDpiTest, WindowDoublesAndStaysExact)
{
    // Qt takes the factor from the environment as the application starts, so a test cannot set it
    // for itself and can only skip.
    if (qgetenv("QT_SCALE_FACTOR") != "2")
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    ASSERT_DOUBLE_EQ(form->devicePixelRatioF(), 2.0);
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));

    const QImage image = form->grab().toImage();
    EXPECT_EQ(image.size(), form->size() * 2);
    // Fill colours at the scaled positions of each part's middle.
    const QPoint client = form->centralWidget()->mapTo(form.get(), QPoint(0, 0));
    const struct
    {
        const char* Shape;
        TColor Color;
    } parts[] = {{"LeftRail", SampleRail},
                 {"RightRail", SampleRail},
                 {"Spine", SampleSpine},
                 {"Support", SampleSupport}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.Shape);
        // A shape's geometry is relative to the client area, so the client's offset in the window
        // is added before doubling. A middle at (50, 40) is then looked up at device pixel (100,
        // 80).
        const QPoint middle = client + Shape(part.Shape)->geometry().center();
        EXPECT_EQ(image.pixelColor(middle * 2), ToQColor(part.Color));
        // The outline is one physical pixel per logical one: two device pixels.
        const QRect figure = Shape(part.Shape)
                                 ->FigureRect()
                                 .translated(client + Shape(part.Shape)->geometry().topLeft());
        // With the figure's top at logical row 30, device rows 60 and 61 must be black and row 62
        // must already show the fill.
        const QPoint top(figure.center().x() * 2, figure.top() * 2);
        EXPECT_EQ(image.pixelColor(top), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(top + QPoint(0, 1)), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(top + QPoint(0, 2)), ToQColor(part.Color));
    }

    // Tool-bar pictures are drawn at the device resolution, not scaled up.
    for (const char* button : {"OpenBtn", "SaveBtn", "ExitBtn"}) {
        // An icon scales its pictures down but not up, so one that held only a 20-pixel picture
        // would return less than 40 by 40 here.
        const QPixmap picture = Button(button)->icon().pixmap(QSize(20, 20), 2.0);
        EXPECT_EQ(picture.size(), QSize(40, 40)) << button;
    }
}

TEST_F(HiDpiTest, AboutBoxDoublesAndItsPictureIsDrawnAtTheDeviceResolution)
{
    if (qgetenv("QT_SCALE_FACTOR") != "2")
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    ModalAnswers answers;
    answers.Then<QDialog>([](QDialog* box) {
        const QImage image = box->grab().toImage();
        EXPECT_EQ(image.size(), box->size() * 2);
        // The picture shown is the 128-pixel render, not the 64-pixel one
        // blown up: every device pixel as the icon draws it at that size.
        const auto* icon = box->findChild<QLabel*>(QStringLiteral("ProgramIcon"));
        const QImage expected = ProgramIcon()
                                    .pixmap(QSize(64, 64), 2.0)
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The loops below read 128 by 128 pixels, so a smaller picture has to end the check here.
        ASSERT_EQ(expected.size(), QSize(128, 128));
        // The label's corner is mapped in logical pixels and doubled once; x and y below already
        // count device pixels.
        const QPoint origin = icon->mapTo(box, QPoint(0, 0)) * 2;
        int differing = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                const QColor shown = image.pixelColor(origin + QPoint(x, y));
                const QColor drawn = expected.pixelColor(x, y);
                // Only fully opaque pixels can be compared, since the others are blended with the
                // box behind them. Differences are counted so that a mismatch gives one failure
                // instead of thousands.
                if (drawn.alpha() == 255 && shown != drawn)
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
        QTest::keyClick(box, Qt::Key_Return);
    });
    Action("About1")->trigger();
}

// Run at both scales: the box's size is fixed, so every text must fit in it.
TEST_F(HiDpiTest, AboutBoxShowsEveryLabelWhole)
{
    ModalAnswers answers;
    answers.Then<QDialog>([](QDialog* box) {
        // The size is in logical pixels, so the same numbers hold at both scales.
        EXPECT_EQ(box->size(), QSize(298, 209));
        const QWidget* panel = box->findChild<QWidget*>(QStringLiteral("Panel1"));
        ASSERT_NE(panel, nullptr);
        const QRect inside = panel->contentsRect();
        for (const char* name : {"ProductName", "Version", "Copyright"}) {
            SCOPED_TRACE(name);
            const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr);
            const QFontMetrics metrics = label->fontMetrics();
            // The ink of a text can begin before its origin or reach beyond its advance width, as
            // slanted letters do, so both measures are checked.
            const QRect text = metrics.boundingRect(label->text());
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_LE(text.width(), label->contentsRect().width());
            // right() is the last column covered, not the one after it: in a label 100 wide it may
            // be at most 99, hence the strict comparison.
            EXPECT_LT(text.right(), label->contentsRect().width());
            EXPECT_LE(metrics.height(), label->contentsRect().height());
            EXPECT_TRUE(inside.contains(label->geometry()))
                << label->geometry().x() << "," << label->geometry().right();
        }
        // No two labels, nor a label and the picture, overlap.
        const QRect name = box->findChild<QWidget*>(QStringLiteral("ProductName"))->geometry();
        const QRect version = box->findChild<QWidget*>(QStringLiteral("Version"))->geometry();
        const QRect copyright = box->findChild<QWidget*>(QStringLiteral("Copyright"))->geometry();
        const QRect icon = box->findChild<QWidget*>(QStringLiteral("ProgramIcon"))->geometry();
        EXPECT_FALSE(name.intersects(version));
        EXPECT_FALSE(version.intersects(copyright));
        EXPECT_FALSE(copyright.intersects(icon));
        const auto* ok = box->findChild<QPushButton*>(QStringLiteral("OKButton"));
        EXPECT_LE(ok->fontMetrics().horizontalAdvance(ok->text()), ok->width());
        // Closes the box so that the action triggered below can return.
        box->accept();
    });
    Action("About1")->trigger();
}

} // namespace
} // namespace gui
