/*
 * Switches the application's palette while a main window is open and checks, from rendered pixels,
 * that its texts and shape outlines keep a minimum contrast. A palette is built and set, pending
 * events are processed, and the window is grabbed into an image. Regions of that image are then
 * reduced to a background colour and the strongest contrast against it. The About box is measured
 * the same way, inside an answer queued before it opens. The palette belongs to the whole
 * application, so the fixture puts the first one back after each test.
 */
#include "Contrast.h"
#include "MainWindowFixture.h"
#include "QtPrinters.h"

#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace gui {
namespace {

using platform::ContrastRatio;

// Palettes as dark desktops hand them to Qt.
QPalette DarkPalette(const QColor& window, const QColor& base, const QColor& text)
{
    // This constructor derives a full palette from one colour. The loop then overrides the roles
    // it names for the active and inactive groups, and the disabled group keeps the derived
    // colours.
    QPalette palette(window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, text);
        palette.setColor(group, QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    return palette;
}

// The contrast of the text in a region of a rendered window: its most common
// colour is the background, and the text is the pixel that stands out from
// it most. A region without text comes out at 1.
struct Measured
{
    QColor Background;
    double Contrast = 1;
};

// Counts how often each colour occurs, takes the most frequent as the background, and then looks
// for the colour with the highest contrast to it. The blended edge pixels of smoothed letters
// contrast less than their cores, so the maximum picks the cores.
Measured MeasureText(const QImage& image, const QRect& region)
{
    // Widgets count in logical pixels, the image in device pixels. At a ratio of 2, a region at
    // (10, 5) of 30 by 8 becomes one at (20, 10) of 60 by 16.
    const QRect device(region.topLeft() * image.devicePixelRatio(),
                       region.size() * image.devicePixelRatio());
    QHash<QRgb, int> counts;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    Measured measured;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On a tie the colour met first stays, and a hash has no fixed order, so the region needs
        // one colour that clearly prevails.
        if (it.value() > most) {
            most = it.value();
            measured.Background = QColor::fromRgb(it.key());
        }
    }
    // This needs a second pass because the background is known only once all counts have been
    // compared.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        measured.Contrast = std::max(measured.Contrast,
                                     ContrastRatio(QColor::fromRgb(it.key()), measured.Background));
    return measured;
}

// A region of a child in its window's coordinates.
QRect InWindow(const QWidget* child, const QRect& region)
{
    // A child whose corner lies at (8, 30) in the window turns a region at (2, 2) into one at (10,
    // 32).
    return region.translated(child->mapTo(child->window(), QPoint(0, 0)));
}

class DarkPaletteTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        // The application object outlives the test, so without this the next test would start
        // under the last palette set here.
        QApplication::setPalette(original);
        MainWindowTest::TearDown();
    }

    // Every text of the main window and the About box, with its region.
    void ExpectEveryTextReadable(const QPalette& system)
    {
        // An empty status line would measure as 1 and fail, so it gets a text first.
        form->SetStatusText(QStringLiteral("loop.rcd loaded"));
        const QImage window = form->grab().toImage();
        for (const char* name : {"Label1", "Label2", "Label3"}) {
            const auto* label = Child<QLabel>(name);
            const Measured text = MeasureText(window, InWindow(label, label->rect()));
            EXPECT_GE(text.Contrast, platform::MinimumContrast) << name;
            // Left to the system: its own colours.
            EXPECT_EQ(text.Background, system.color(QPalette::Window)) << name;
        }
        const auto* field = form->statusBar()->findChild<QLabel*>(QStringLiteral("SimpleText"));
        ASSERT_NE(field, nullptr);
        const Measured status = MeasureText(window, InWindow(field, field->contentsRect()));
        EXPECT_GE(status.Contrast, platform::MinimumContrast) << "status line";
        // Black text: the system's background where black reads on it.
        EXPECT_EQ(status.Background, ContrastRatio(system.color(QPalette::Window), Qt::black) >=
                                             platform::MinimumContrast
                                         ? system.color(QPalette::Window)
                                         : platform::LightFace());
        const QMenuBar* menu = form->menuBar();
        for (QAction* item : menu->actions()) {
            // Two pixels are cut off each side so that the item's edge is not measured along with
            // its text.
            const QRect region = menu->actionGeometry(item).adjusted(2, 2, -2, -2);
            EXPECT_GE(MeasureText(window, InWindow(menu, region)).Contrast,
                      platform::MinimumContrast)
                << item->text().toStdString();
        }
        // The shapes' black outlines against what lies just outside them.
        for (const char* name : {"LeftRail", "RightRail", "Spine", "Support"}) {
            const platform::TShape* shape = Shape(name);
            const QRect figure = InWindow(shape, shape->FigureRect());
            // The middle of the figure's top edge lies on the outline, and the point one logical
            // pixel higher lies just outside it.
            const QPoint top(figure.center().x(), figure.top());
            const double dpr = window.devicePixelRatio();
            const QColor outline = window.pixelColor(top * dpr);
            const QColor outside = window.pixelColor((top - QPoint(0, 1)) * dpr);
            EXPECT_EQ(outline, QColor(Qt::black)) << name;
            EXPECT_GE(ContrastRatio(outline, outside), platform::MinimumContrast) << name;
        }

        // The answer has to be queued before the action is triggered: the box is modal, and it is
        // the answer that measures it and closes it with Return.
        ModalAnswers answers;
        answers.Then<QDialog>([](QDialog* box) {
            const QImage image = box->grab().toImage();
            for (const char* name : {"ProductName", "Version", "Copyright"}) {
                const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
                EXPECT_GE(MeasureText(image, InWindow(label, label->rect())).Contrast,
                          platform::MinimumContrast)
                    << name;
            }
            const auto* memo = box->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
            // The memo draws its text in the viewport, so the region is taken from there and
            // leaves out the frame.
            EXPECT_GE(
                MeasureText(image, InWindow(memo->viewport(), memo->viewport()->rect())).Contrast,
                platform::MinimumContrast)
                << "Memo1";
            const auto* ok = box->findChild<QPushButton*>(QStringLiteral("OKButton"));
            // The inset keeps the button's border out, which could otherwise stand out more than
            // its caption.
            EXPECT_GE(MeasureText(image, InWindow(ok, ok->rect().adjusted(6, 6, -6, -6))).Contrast,
                      platform::MinimumContrast)
                << "OKButton";
            QTest::keyClick(box, Qt::Key_Return);
        });
        Action("About1")->trigger();
    }

    // Read while the fixture is constructed, before a test body can change the palette. It also
    // serves as the last case below.
    const QPalette original = QApplication::palette();
};

// One window lives through all four palettes, so each round also tests the switch from the one
// before, and the last round goes from dark back to light.
TEST_F(DarkPaletteTest, EveryTextReadsUnderEveryPalette)
{
    const struct
    {
        const char* Name;
        QPalette Palette;
    } palettes[] = {
        {"Fusion dark", DarkPalette(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A), Qt::white)},
        {"Windows dark",
         DarkPalette(QColor(0x20, 0x20, 0x20), QColor(0x1C, 0x1C, 0x1C), Qt::white)},
        {"GTK dark",
         DarkPalette(QColor(0x24, 0x24, 0x24), QColor(0x1E, 0x1E, 0x1E), QColor(0xEE, 0xEE, 0xEC))},
        {"the light one it started with", original},
    };
    // Switched while the program runs, as when the user changes the theme.
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.Name);
        QApplication::setPalette(p.Palette);
        // Lets the window handle the palette change and what it has queued in response before it
        // is grabbed.
        QCoreApplication::processEvents();
        ExpectEveryTextReadable(p.Palette);
    }
}

// The values fit the luminance ratio (L1 + 0.05) / (L2 + 0.05), lighter colour on top: white and
// black give 1.05 / 0.05 = 21 in either order, and 0x353535 with a luminance near 0.036 gives
// about 0.086 / 0.05 = 1.71 against black.
TEST(ContrastTest, RatiosOfKnownPairs)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0x35, 0x35, 0x35), Qt::black), 1.71, 0.01);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::red, Qt::red), 1.0);
}

} // namespace
} // namespace gui
