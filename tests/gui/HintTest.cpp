#include "Application.h"
#include "Hints.h"
#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "Wait.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolTip>

namespace gui {
namespace {

class HintTest : public MainWindowTest
{
protected:
    // Rests the pointer on a point of a control and lets the hint catch up:
    // once Qt has told the control the pointer is over it, the application's
    // hint follows from an update it queued then.
    void PointAt(QWidget* widget, QPoint where = {})
    {
        QTest::mouseMove(widget, where.isNull() ? widget->rect().center() : where);
        EXPECT_TRUE(WaitFor([widget] { return widget->underMouse(); })) << "pointer not taken in";
        QCoreApplication::sendPostedEvents();
    }

    QString Hint() const { return platform::TApplication::Instance()->Hint(); }
};

struct PointerCase
{
    const char* Control;
    const char* ToolTip;
    const char* Status;
};

TEST_F(HintTest, PointerOverEachControlShowsItsLongHint)
{
    const PointerCase cases[] = {
        {"LeftRail", "RailColor", "Change Rail Color"},
        {"RightRail", "RailColor", "Change Rail Color"},
        {"Spine", "Spine Color", "Change Spine Color"},
        {"Support", "Support Color", "Change Support Color"},
        {"OpenBtn", "Open", ""},
        {"SaveBtn", "Save", ""}, // disabled, still has its tool-tip
        {"ExitBtn", "Exit", ""},
        {"Label1", "", ""},
        {"Label2", "", ""},
        {"Label3", "", ""},
        {"Panel1", "", ""},
        {"Panel2", "", ""},
        {"StatusBar", "", ""},
        {"SpeedPanel", "", ""},
        {"ClientArea", "", ""},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.Control);
        // Start from a place with a different hint, so that every row shows a change.
        PointAt(Child<QWidget>(QString::fromLatin1(c.Status).isEmpty() ? "Support" : "OpenBtn"));
        auto* control = Child<QWidget>(c.Control);
        // Empty areas: a point of the panel or client area that holds no control.
        const QPoint where =
            QString::fromLatin1(c.Control) == QStringLiteral("SpeedPanel")   ? QPoint(150, 15)
            : QString::fromLatin1(c.Control) == QStringLiteral("ClientArea") ? QPoint(20, 150)
                                                                             : QPoint();
        PointAt(control, where);
        EXPECT_EQ(form->StatusText(), QString::fromUtf8(c.Status));
        EXPECT_EQ(Hint(), QString::fromUtf8(c.Status));
        EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.ToolTip));
    }
}

TEST_F(HintTest, ShapesTakeThePointerAnywhereInTheirRectangle)
{
    PointAt(Button("OpenBtn"));
    // The corner of the left rail's rectangle lies outside its circle.
    PointAt(Shape("LeftRail"), QPoint(1, 1));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Change Rail Color"));
}

TEST_F(HintTest, DisabledSaveButtonShowsItsToolTip)
{
    PointAt(Button("ExitBtn"));
    QToolTip::hideText();
    ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
    // An enabled button first, to compare.
    PointAt(Button("OpenBtn"));
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible(); })) << "no tool-tip";
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Open"));
    QToolTip::hideText();
    ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
    PointAt(Child<QWidget>("Label1"));
    PointAt(Button("SaveBtn"));
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible(); })) << "no tool-tip";
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Save"));
    QToolTip::hideText();
}

TEST_F(HintTest, HighlightedMenuItemsShowTheirHintsDisabledOnesToo)
{
    struct MenuCase
    {
        const char* Menu;
        const char* Item;
        const char* Status;
    };
    const MenuCase cases[] = {
        {"FileMenu", "OpenItem", "Open a file"},
        {"FileMenu", "SaveItem", "Save current file"},
        {"FileMenu", "ExitItem", "Exit application"},
        {"Help1", "About1", ""},
    };
    PointAt(Shape("Spine"));
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.Item);
        auto* menu = Child<QMenu>(c.Menu);
        if (!menu->isVisible()) {
            if (QWidget* open = QApplication::activePopupWidget())
                open->close();
            menu->popup(form->mapToGlobal(QPoint(0, 0)));
            ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
        }
        // Make the hint differ first so that every row shows a change.
        form->SetStatusText(QStringLiteral("stale"));
        platform::TApplication::Instance()->SetHint(QStringLiteral("stale"));
        QAction* action = Action(c.Item);
        QTest::mouseMove(menu, menu->actionGeometry(action).center());
        EXPECT_TRUE(WaitFor([&] { return menu->activeAction() == action; }));
        EXPECT_EQ(form->StatusText(), QString::fromUtf8(c.Status));
    }
    // Closing the menu empties the hint.
    Child<QMenu>("Help1")->close();
    EXPECT_TRUE(WaitFor([this] { return Hint().isEmpty(); }));
    EXPECT_EQ(form->StatusText(), QString());
}

TEST_F(HintTest, MenuHintGoesWhenNoItemIsHighlighted)
{
    auto* menu = Child<QMenu>("FileMenu");
    menu->popup(form->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
    auto rest = [&](QAction* action) {
        QTest::mouseMove(menu, menu->actionGeometry(action).center());
    };
    auto statusBecomes = [this](const char* text) {
        return WaitFor([&] { return form->StatusText() == QString::fromUtf8(text); });
    };
    rest(Action("OpenItem"));
    EXPECT_TRUE(statusBecomes("Open a file"));
    rest(Action("N1"));
    EXPECT_TRUE(statusBecomes("")) << "on the separator";
    rest(Action("ExitItem"));
    EXPECT_TRUE(statusBecomes("Exit application"));
    // Off the menu, over the window below it.
    QTest::mouseMove(menu, QPoint(menu->width() + 20, menu->height() / 2));
    EXPECT_TRUE(statusBecomes("")) << "outside the menu";
    // The keyboard highlights too.
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_TRUE(WaitFor([menu] { return menu->activeAction() != nullptr; }));
    EXPECT_EQ(form->StatusText(), platform::LongHint(platform::HintOf(menu->activeAction())));
    menu->close();
    EXPECT_TRUE(statusBecomes(""));
}

TEST_F(HintTest, CommandMessageStaysUntilTheHintChanges)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    ASSERT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));

    // Places whose long hint is empty leave the message alone.
    for (const char* place : {"OpenBtn", "ExitBtn", "Label1", "Panel2", "SaveBtn", "StatusBar"}) {
        PointAt(Child<QWidget>(place));
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded")) << place;
    }
    PointAt(Shape("Spine"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Change Spine Color"));
    // And moving from a track part to a button clears the line.
    PointAt(Button("ExitBtn"));
    EXPECT_EQ(form->StatusText(), QString());
}

TEST_F(HintTest, HintChangedFiresOnlyWhenTheTextChanges)
{
    auto* application = platform::TApplication::Instance();
    int calls = 0;
    const auto connection =
        QObject::connect(application, &platform::TApplication::HintChanged, [&] { ++calls; });
    application->SetHint(QStringLiteral("a"));
    application->SetHint(QStringLiteral("a"));
    application->SetHint(QStringLiteral("b"));
    QObject::disconnect(connection);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace gui
