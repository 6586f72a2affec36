/*
 * Checks what assistive tools and keyboard users get from the main window: names, descriptions,
 * roles, the press action, the Tab order and the focus frame. Names are read through QAccessible,
 * and those of the track parts contain the current colour, so tests change a colour by opening a
 * file or answering the colour dialog and then read the name again. Handlers for dialogs are
 * queued in ModalAnswers before the key, click or action that brings the dialog up. The keyboard
 * tests count on the focus starting at SpeedPanel and on Tab going through the left rail, spine
 * and support before it returns there.
 */
#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "ScreenColor.h"
#include "Wait.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

namespace gui {
namespace {

using AccessibilityTest = MainWindowTest;

// Records a failure for a missing interface but still returns the null pointer, as a fatal ASSERT
// cannot be used in a function that returns a value. Callers that go through a list therefore
// assert on the result before they use it.
QAccessibleInterface* Accessible(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    EXPECT_NE(accessible, nullptr);
    return accessible;
}

TEST_F(AccessibilityTest, PartsAreNamedWithTheirColourAndDescribed)
{
    struct Part
    {
        const char* Shape;
        const char* Name;
        const char* Description;
    };
    const Part parts[] = {
        {"LeftRail", "Rail colour, #FFFFFF", "Change Rail Color"},
        {"RightRail", "Rail colour, #FFFFFF", "Change Rail Color"},
        {"Spine", "Spine colour, #FFFFFF", "Change Spine Color"},
        {"Support", "Support colour, #FFFFFF", "Change Support Color"},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.Shape);
        QAccessibleInterface* accessible = Accessible(Shape(part.Shape));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(part.Name));
        EXPECT_EQ(accessible->text(QAccessible::Description), QString::fromUtf8(part.Description));
        EXPECT_EQ(accessible->role(), QAccessible::Button);
    }

    // Opening a file and picking a colour both update what is read out.
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd"), 500,
                                 {ColorToTrackColor(0x3C8A1F), ColorToTrackColor(SampleSpine),
                                  ColorToTrackColor(SampleSupport)}));
    // A TColor has blue in its high byte and red in its low one, so 0x3C8A1F is read out as
    // #1F8A3C, in the red, green, blue order of HTML.
    EXPECT_EQ(Accessible(Shape("LeftRail"))->text(QAccessible::Name),
              QStringLiteral("Rail colour, #1F8A3C"));
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(QColor(0xAB, 0xCD, 0xEF)));
        // Only the support is picked here, and its name must follow without the file being opened
        // again.
        Press("Support", Qt::LeftButton);
    }
    EXPECT_EQ(Accessible(Shape("Support"))->text(QAccessible::Name),
              QStringLiteral("Support colour, #ABCDEF"));
}

TEST_F(AccessibilityTest, PressActionOpensTheColourDialog)
{
    QAccessibleActionInterface* actions = Accessible(Shape("Spine"))->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->actionNames(), QStringList({QAccessibleActionInterface::pressAction()}));
    ModalAnswers answers;
    answers.Then<QColorDialog>(ChooseColor(QColor(9, 8, 7)));
    // doAction() has to return before the dialog runs, or a screen reader would hang until the
    // user answered. The two checks that follow would fail if the dialog were opened directly from
    // this call.
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The screen reader got its answer before the dialog even opened.
    EXPECT_FALSE(answers.Done());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Waiting for the handler alone is not enough: the colour is applied after the dialog closes,
    // so the wait also covers its going away.
    EXPECT_TRUE(WaitFor([&] { return answers.Done() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(Shape("Spine")->BrushColor(), QColor(9, 8, 7));
}

TEST_F(AccessibilityTest, ToolBarButtonsAndTheFirstTabStopHaveNames)
{
    const struct
    {
        const char* Control;
        const char* Name;
    } cases[] = {
        {"OpenBtn", "Open"},
        {"SaveBtn", "Save"},
        {"ExitBtn", "Exit"},
        {"SpeedPanel", "Tool bar"},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* accessible = Accessible(Child<QWidget>(c.Control));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.Name)) << c.Control;
    }
    // Every place Tab stops at is named.
    auto* stop = Child<QWidget>("SpeedPanel");
    // Four rounds cover the panel and the three parts. The inner loop passes over widgets that are
    // hidden or refuse Tab, and it ends because the panel itself is a stop in the circular chain.
    for (int i = 0; i < 4; ++i, stop = stop->nextInFocusChain()) {
        while (!(stop->focusPolicy() & Qt::TabFocus) || !stop->isVisible())
            stop = stop->nextInFocusChain();
        EXPECT_FALSE(Accessible(stop)->text(QAccessible::Name).isEmpty())
            << stop->objectName().toStdString();
    }
}

TEST_F(AccessibilityTest, TabReachesTheThreePartsAndSpaceOrEnterPicks)
{
    ASSERT_EQ(QApplication::focusWidget(), Child<QWidget>("SpeedPanel"));
    struct Step
    {
        const char* Shape;
        Qt::Key Key;
        QColor Chosen;
    };
    // Return and the keypad's Enter are different keys to Qt, so both are tried. Each part gets
    // its own colour, which shows that the key acted on the focused part.
    const Step steps[] = {{"LeftRail", Qt::Key_Space, QColor(1, 1, 1)},
                          {"Spine", Qt::Key_Return, QColor(2, 2, 2)},
                          {"Support", Qt::Key_Enter, QColor(3, 3, 3)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Shape);
        QTest::keyClick(form.get(), Qt::Key_Tab);
        // Asks the form, not the application: the form remembers its focused child even while the
        // window is not active, as may be the case just after a dialog closes.
        ASSERT_EQ(form->focusWidget(), Shape(step.Shape));
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(step.Chosen));
        QTest::keyClick(Shape(step.Shape), step.Key);
        EXPECT_TRUE(answers.Done());
        EXPECT_EQ(Shape(step.Shape)->BrushColor(), step.Chosen);
    }
    // The right rail is no Tab stop of its own; it takes the colour picked on the left one.
    EXPECT_EQ(Shape("RightRail")->BrushColor(), QColor(1, 1, 1));
    // Round again to the panel: the parts are the only stops besides it.
    QTest::keyClick(form.get(), Qt::Key_Tab);
    EXPECT_EQ(form->focusWidget(), Child<QWidget>("SpeedPanel"));
}

TEST_F(AccessibilityTest, FocusedPartShowsAFocusFrameAndClicksDoNotTakeFocus)
{
    platform::TShape* spine = Shape("Spine");
    // Taken before the focus moves, as the picture to compare with; any visible difference counts
    // as a frame.
    const QImage unfocused = spine->grab().toImage();
    spine->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spine->hasFocus());
    EXPECT_NE(spine->grab().toImage(), unfocused);

    // Puts the focus somewhere other than the support, so that a click which took it would be
    // noticed below.
    Child<QWidget>("SpeedPanel")->setFocus();
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>(CancelColor());
        Press("Support", Qt::LeftButton);
    }
    EXPECT_EQ(form->focusWidget(), Child<QWidget>("SpeedPanel"));
}

} // namespace
} // namespace gui
