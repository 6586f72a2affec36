/*
 * Opens the About box through the About1 action and checks its looks and text, the ways it closes,
 * the memo text it keeps, and that the main window ignores input meanwhile. The tests queue a
 * handler in ModalAnswers before they trigger the action, because the checks after trigger() count
 * on the box having come and gone by then. So a handler has to close the box itself, by a key, the
 * OK button, close() or accept(). Expectations on the open box belong inside the handler, those on
 * what remains afterwards follow the trigger.
 */
#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "Wait.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace gui {
namespace {

using AboutBoxTest = MainWindowTest;

TEST_F(AboutBoxTest, ShowsTheBoxModallyWithItsText)
{
    ModalAnswers answers;
    answers.Then<QDialog>([](QDialog* box) {
        EXPECT_EQ(box, AboutBox);
        EXPECT_EQ(box->objectName(), QStringLiteral("AboutBox"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("About Plumbright"));
        EXPECT_TRUE(box->isModal());
        EXPECT_EQ(box->size(), QSize(298, 209));
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("ProductName"))->text(),
                  QStringLiteral("Plumbright"));
        const QPixmap icon = box->findChild<QLabel*>(QStringLiteral("ProgramIcon"))->pixmap();
        // Measured without the screen's scale factor, so 64 by 64 holds on a high-density display
        // too.
        EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(64, 64));
        // A fully transparent picture would pass the size check, so the middle pixel must have
        // some opacity.
        EXPECT_GT(qAlpha(icon.toImage().pixel(icon.width() / 2, icon.height() / 2)), 0);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("Version"))->text(),
                  QStringLiteral("Version 1.0"));
        EXPECT_EQ(box->findChild<QWidget*>(QStringLiteral("OKButton"))->geometry(),
                  QRect(112, 176, 65, 27));
        EXPECT_EQ(QApplication::focusWidget(),
                  box->findChild<QWidget*>(QStringLiteral("OKButton")));
        const QStringList lines =
            box->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split(u'\n');
        const QStringList expected = {
            "This is a utility program for use with the commercial ",
            "games 'Ultra Coaster'\u00A9. Please read the copyright ",
            "information below.",
            "",
            "This program enables you to modify the track colors ",
            "of a coaster. Open an RCD (Ultra Coaster) file and ",
            "then click on the symbols for the track rail, spine ",
            "and support. A color selection dialog will be ",
            "presented and allow you to select/modify the color ",
            "of that item. When done, save the file to store your ",
            "changes.",
            "",
        };
        // Only the first 12 of the 17 lines are compared word for word; the last five are merely
        // counted.
        EXPECT_EQ(lines.mid(0, 12), expected);
        EXPECT_EQ(lines.size(), 17);
        // The main window takes no input meanwhile.
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        // The OK button has the focus, as checked above, and Return has to close the box or the
        // trigger below would not come back.
        QTest::keyClick(box, Qt::Key_Return);
    });
    Action("About1")->trigger();
    EXPECT_FALSE(AboutBox->isVisible());
}

TEST_F(AboutBoxTest, EscapeLeavesItOpenAndTheCloseButtonCloses)
{
    ModalAnswers answers;
    answers.Then<QDialog>([](QDialog* box) {
        // Escape goes to the box and then to the focused child, since a key sent to the child
        // takes another path and reaches the box only if the child passes it on.
        QTest::keyClick(box, Qt::Key_Escape);
        QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(box->isVisible());
        box->close(); // what the title bar's close button does
    });
    Action("About1")->trigger();
    EXPECT_FALSE(AboutBox->isVisible());
}

TEST_F(AboutBoxTest, TextTypedIntoTheMemoIsThereNextTime)
{
    for (int showing = 0; showing < 2; ++showing) {
        ModalAnswers answers;
        answers.Then<QDialog>([showing](QDialog* box) {
            auto* memo = box->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
            if (showing == 0) {
                memo->setFocus();
                // Typing at the very start puts the note ahead of the original text, which gives
                // "my note This is" on the second showing.
                memo->moveCursor(QTextCursor::Start);
                QTest::keyClicks(memo, QStringLiteral("my note "));
            } else {
                EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("my note This is")));
            }
            box->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
        });
        Action("About1")->trigger();
    }
}

TEST_F(AboutBoxTest, MainWindowTakesNoRealInputWhileItIsUp)
{
    // Clicks as the window system delivers them, so that modality applies.
    const auto clickOpen = [this] {
        QWidget* open = Button("OpenBtn");
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                          open->mapTo(form.get(), open->rect().center()));
    };
    {
        // The same click with no box up opens the open dialog.
        ModalAnswers answers;
        // This shows that the click really lands on the button. Without it, a click that missed
        // would make the modal check below pass for the wrong reason.
        answers.Then<QFileDialog>(CancelFile());
        clickOpen();
        EXPECT_TRUE(WaitFor([&] { return answers.Done(); }));
    }
    ModalAnswers answers;
    answers.Then<QDialog>([&](QDialog* box) {
        clickOpen();
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                          Shape("Spine")->mapTo(form.get(), QPoint(5, 5)));
        QTest::keyClick(form->windowHandle(), Qt::Key_X, Qt::AltModifier);
        // Such input is handled as it arrives; whatever it set going has started.
        QCoreApplication::processEvents();
        // Had the Open button or the spine reacted, another dialog would now be the active one;
        // had Alt+X worked, the form would be hidden.
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        EXPECT_TRUE(form->isVisible());
        box->accept();
    });
    Action("About1")->trigger();
    EXPECT_TRUE(answers.Done());
    // The colour dialog is a child of the form once it has been used, so finding none means the
    // click on the spine never got that far.
    EXPECT_EQ(form->findChild<QColorDialog*>(), nullptr);
}

} // namespace
} // namespace gui
