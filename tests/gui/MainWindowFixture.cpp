/*
 * Drives the real main window for the tests and checks what it shows. The functions that return an
 * answer do nothing yet: each hands back a callable that ModalAnswers runs later, once the
 * matching dialog is open. The fixture builds a new window and temporary folder per test, while
 * the track document the checks read is global. A test writes a track file, opens it through the
 * tool-bar, then compares caption, status line, buttons and fill colours with the sample values.
 */
#include "MainWindowFixture.h"

#include "Application.h"
#include "Program.h"
#include "QtPrinters.h"
#include "ScreenColor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace gui {

std::array<TTrackColor, 3> SampleBlock()
{
    return {ColorToTrackColor(SampleRail), ColorToTrackColor(SampleSpine),
            ColorToTrackColor(SampleSupport)};
}

std::function<void(QFileDialog*)> ChooseFile(const QString& path)
{
    return [path](QFileDialog* dialog) {
        // Typed into the name field and confirmed with Enter, as a user would.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A missing field ends only this answer, not the test. The dialog then stays open until
        // ModalAnswers reaches its time limit, reports it and closes it.
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

std::function<void(QFileDialog*)> CancelFile()
{
    return [](QFileDialog* dialog) { dialog->reject(); };
}

QStringList ShownFilters(QFileDialog* dialog)
{
    QStringList shown;
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i);
    }
    // Without the type list the result is empty, so a caller's comparison fails there.
    return shown;
}

namespace {

void PressColorButton(QColorDialog* dialog, QDialogButtonBox::StandardButton which)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(which)->click();
}

} // namespace

std::function<void(QColorDialog*)> ChooseColor(const QColor& color)
{
    return [color](QColorDialog* dialog) {
        // The colour must be current before OK is pressed, since OK takes over the current colour.
        dialog->setCurrentColor(color);
        PressColorButton(dialog, QDialogButtonBox::Ok);
    };
}

std::function<void(QColorDialog*)> CancelColor()
{
    return [](QColorDialog* dialog) { PressColorButton(dialog, QDialogButtonBox::Cancel); };
}

std::function<void(QMessageBox*)> ExpectBox(const QString& caption, QMessageBox::Icon icon,
                                            const QString& text)
{
    // Captured by value: the box comes up after this function has returned, when references to its
    // arguments could already dangle.
    return [=](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), caption);
        EXPECT_EQ(box->icon(), icon);
        EXPECT_EQ(box->text(), text);
        const auto buttons = box->buttons();
        // Expectations rather than assertions, so that a mismatch still reaches the key press
        // below, which closes the box.
        EXPECT_EQ(buttons.size(), 1);
        if (!buttons.isEmpty()) {
            EXPECT_EQ(buttons.first()->text(), QStringLiteral("OK"));
        }
        EXPECT_TRUE(box->isModal());
        QTest::keyClick(box, Qt::Key_Return);
    };
}

std::function<void(QMessageBox*)> ExpectReport(const QString& text)
{
    return ExpectBox(ApplicationTitle(), QMessageBox::Critical, text);
}

std::function<void(QMessageBox*)> ConfirmOverwrite()
{
    return [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); };
}

void MainWindowTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // The hint belongs to the application, which outlives each test's window.
    platform::TApplication::Instance()->SetHint(QString());
    form = TProgram::CreateForms();
    form->show();
    // Tests grab the drawing, read the window handle and measure positions, so they must not start
    // before the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void MainWindowTest::TearDown()
{
    // The window goes first; events still queued are then delivered here and not during the next
    // test.
    form.reset();
    QCoreApplication::processEvents();
}

QString MainWindowTest::WriteTrack(const QString& name, std::int64_t size,
                                   const std::array<TTrackColor, 3>& block)
{
    QString path = PathOf(name);
    fixture::WriteFile(path, fixture::TrackImage(size, static_cast<std::uint32_t>(size), block));
    return path;
}

void MainWindowTest::Press(const char* shape, Qt::MouseButton button, QPoint where)
{
    platform::TShape* target = Shape(shape);
    QTest::mousePress(target, button, {}, where);
    QTest::mouseRelease(target, button, {}, where);
}

void MainWindowTest::OpenThroughDialog(const QString& path)
{
    // Must exist before the click, which does not return until the dialog has closed. Its
    // destructor fails the test if no file dialog came.
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(path));
    QTest::mouseClick(Button("OpenBtn"), Qt::LeftButton);
}

void MainWindowTest::ExpectOpened(const QString& name) const
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - ") + name);
    EXPECT_EQ(form->StatusText(), name + QStringLiteral(" loaded"));
    EXPECT_TRUE(Button("SaveBtn")->isEnabled());
    EXPECT_TRUE(Action("SaveItem")->isEnabled());
    ExpectPainted(ToQColor(SampleRail), ToQColor(SampleSpine), ToQColor(SampleSupport));
    EXPECT_EQ(Track.CurrentFile, PathOf(name));
}

void MainWindowTest::ExpectPainted(const QColor& rail, const QColor& spine,
                                   const QColor& support) const
{
    EXPECT_EQ(Shape("LeftRail")->BrushColor(), rail);
    EXPECT_EQ(Shape("RightRail")->BrushColor(), rail);
    EXPECT_EQ(Shape("Spine")->BrushColor(), spine);
    EXPECT_EQ(Shape("Support")->BrushColor(), support);
}

} // namespace gui
