/*
 * Checks the main window as it stands straight after creation: document and button state, control
 * geometry, painted shapes and menu, and then the ways of leaving it. The tests share the
 * fixture's window `form` and the document `Track`, and reach widgets by object name. Those before
 * the last only read this state; the last one closes windows and so replaces `form` as it goes.
 */
#include "Application.h"
#include "MainWindowFixture.h"
#include "Program.h"
#include "QtPrinters.h"

#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace gui {
namespace {

using StartupTest = MainWindowTest;

TEST_F(StartupTest, StartsEmptyWithSaveDisabledAndWhiteTrack)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright"));
    EXPECT_EQ(platform::TApplication::Instance()->Title(), ApplicationTitle());
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_FALSE(Button("SaveBtn")->isEnabled());
    EXPECT_FALSE(Action("SaveItem")->isEnabled());
    EXPECT_TRUE(Button("OpenBtn")->isEnabled());
    EXPECT_TRUE(Action("OpenItem")->isEnabled());
    ExpectPainted(Qt::white, Qt::white, Qt::white);
    EXPECT_EQ(Track.TrackStream.Size(), 0);
    EXPECT_EQ(Track.CurrentFile, QString());
    // The stored colour is 0 while the rails are painted white, so the white of an empty window is
    // not this number drawn as a colour.
    EXPECT_EQ(Track.RailColor, 0);
    EXPECT_EQ(QApplication::focusWidget(), Child<QWidget>("SpeedPanel"));
    // No dialog is made until it is needed.
    EXPECT_EQ(form->findChild<QFileDialog*>(), nullptr);
    EXPECT_EQ(form->findChild<QColorDialog*>(), nullptr);
}

TEST_F(StartupTest, ControlsSitWhereTheFormPutsThem)
{
    struct Place
    {
        const char* Name;
        QRect Geometry;
    };
    // geometry() is relative to the parent widget, so moving a control to another parent changes
    // the numbers expected here.
    const Place places[] = {
        {"SpeedPanel", {0, 0, 275, 30}}, {"OpenBtn", {10, 2, 25, 25}},
        {"SaveBtn", {35, 2, 25, 25}},    {"ExitBtn", {227, 2, 25, 25}},
        {"LeftRail", {56, 40, 25, 17}},  {"RightRail", {144, 40, 17, 17}},
        {"Spine", {88, 64, 41, 25}},     {"Support", {104, 96, 9, 73}},
        {"Panel1", {136, 76, 33, 2}},    {"Panel2", {120, 128, 49, 2}},
    };
    for (const Place& place : places)
        EXPECT_EQ(Child<QWidget>(place.Name)->geometry(), place.Geometry) << place.Name;
    // Labels are held only to the window's width: right() is x + width - 1, so 274 is the last
    // column of 275.
    for (const char* label : {"Label1", "Label2", "Label3"})
        EXPECT_LE(Child<QWidget>(label)->geometry().right(), 274) << label;
    EXPECT_EQ(Child<QLabel>("Label1")->text(), QStringLiteral("Rail Color"));
    EXPECT_EQ(Child<QLabel>("Label2")->text(), QStringLiteral("Spine Color"));
    EXPECT_EQ(Child<QLabel>("Label3")->text(), QStringLiteral("Support Color"));

    // The client area below the menu bar is 275 x 197, status bar included.
    QWidget* client = form->centralWidget();
    QStatusBar* status = form->statusBar();
    // The two heights add up to the 197 checked below: 178 + 19. Change one and the other has to
    // follow.
    EXPECT_EQ(client->size(), QSize(275, 178));
    EXPECT_EQ(status->height(), 19);
    // bottom() is the last row inside the rectangle, hence the + 1: a client area starting at row
    // 22 ends at row 199, and the status bar starts at 200.
    EXPECT_EQ(status->geometry().top(), client->geometry().bottom() + 1);
    EXPECT_EQ(form->height() - form->menuBar()->height(), 197);
    EXPECT_EQ(form->width(), 275);
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(Shape("LeftRail")->IsCircle());
    EXPECT_FALSE(Shape("Spine")->IsCircle());
}

TEST_F(StartupTest, ACircleIsAsLargeAsTheShorterSideAndCentred)
{
    // The left rail is 25 x 17, so its circle is 17 wide and starts at (25 - 17) / 2 = 4. The
    // support is no circle and fills its whole 9 x 73.
    EXPECT_EQ(Shape("LeftRail")->FigureRect(), QRect(4, 0, 17, 17));
    EXPECT_EQ(Shape("RightRail")->FigureRect(), QRect(0, 0, 17, 17));
    EXPECT_EQ(Shape("Support")->FigureRect(), QRect(0, 0, 9, 73));

    // Only the figure is painted: the corners of the left rail's rectangle
    // show the window behind it.
    const QImage image = Shape("LeftRail")->grab().toImage();
    const QColor background = form->palette().color(QPalette::Window);
    // With the figure at x 4 to 20 and y 0 to 16, (0, 0) lies outside it, (12, 8) is its centre
    // and (12, 0) is on the black outline. These are image pixels, which match widget coordinates
    // at a device pixel ratio of 1.
    EXPECT_EQ(image.pixelColor(0, 0), background);
    EXPECT_EQ(image.pixelColor(12, 8), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(12, 0), QColor(Qt::black));
}

TEST_F(StartupTest, MenuMatchesTheFormTable)
{
    struct Item
    {
        const char* Name;
        const char* Caption;
        const char* Shortcut;
        bool Enabled;
    };
    const Item items[] = {{"OpenItem", "&Open...", "", true},
                          {"SaveItem", "&Save...", "", false},
                          {"ExitItem", "E&xit", "Alt+X", true},
                          {"About1", "&About...", "", true}};
    for (const Item& item : items) {
        QAction* action = Action(item.Name);
        EXPECT_EQ(action->text(), QString::fromUtf8(item.Caption)) << item.Name;
        // An empty text gives an empty key sequence, which equals that of an action without a
        // shortcut.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(item.Shortcut))) << item.Name;
        EXPECT_EQ(action->isEnabled(), item.Enabled) << item.Name;
    }
    auto* fileMenu = Child<QMenu>("FileMenu");
    EXPECT_EQ(fileMenu->title(), QStringLiteral("&File"));
    EXPECT_EQ(Child<QMenu>("Help1")->title(), QStringLiteral("&Help"));
    const auto actions = fileMenu->actions();
    // Must stop the test on failure, because actions[2] is indexed next.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[2]->objectName(), QStringLiteral("N1"));
}

TEST_F(StartupTest, ExitClosesAtOnceEvenWithUnsavedColours)
{
    Track.RailColor = 0x123456;
    // Each way runs on a window of its own.
    const std::array<std::function<void(TMainForm*)>, 3> ways = {
        [](TMainForm* window) { QTest::keyClick(window, Qt::Key_X, Qt::AltModifier); },
        [](TMainForm* window) {
            QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("ExitBtn")),
                              Qt::LeftButton);
        },
        [](TMainForm* window) {
            window->findChild<QAction*>(QStringLiteral("ExitItem"))->trigger();
        }};
    for (std::size_t i = 0; i < ways.size(); ++i) {
        // In a failure message 0 means Alt+X, 1 the tool button and 2 the menu item.
        SCOPED_TRACE(i);
        if (i > 0) {
            form = TProgram::CreateForms();
            // Without showing the new window, the isVisible() check at the end would pass even if
            // the exit did nothing.
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        }
        ModalAnswers noDialogs;
        ways[i](form.get());
        EXPECT_FALSE(form->isVisible());
    }
}

} // namespace
} // namespace gui
