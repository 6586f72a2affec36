/*
 * Checks that message boxes appear in the middle of the screen, whichever way they are raised.
 * Four callables show a box directly or by throwing inside Guard; each runs with its own
 * ModalAnswers, which measures the open box and accepts it so that the call can return.
 */
#include "ErrorReport.h"
#include "MainWindowFixture.h"
#include "MessageBoxes.h"
#include "PlatformErrors.h"

#include <QScreen>
#include <cstdlib>

namespace gui {
namespace {

using MessageBoxTest = MainWindowTest;

TEST_F(MessageBoxTest, BoxesAreCentredOnTheScreenOnceLaidOut)
{
    const QString longPath =
        QStringLiteral("/a/rather/deep/folder/of/coasters/that/someone/keeps/for/the/park/"
                       "with/the/longest/names/in/the/world/") +
        QString(60, u'x') + QStringLiteral(".rcd");
    // Off the middle: Qt by itself would centre each box over the window.
    form->move(form->screen()->availableGeometry().topLeft());
    QWidget* window = form.get();
    const std::function<void()> shows[] = {
        [&] { platform::ShowErrorMessage(window, QStringLiteral("Unrecognized file extension")); },
        [&] {
            platform::ShowMessage(window, QStringLiteral("File must have rcd extension to save."));
        },
        [&] { platform::Guard(window, [&] { throw platform::FileOpenError(longPath); }); },
        [&] {
            platform::Guard(window, [&] {
                // Eleven characters forty times, less the trailing space: 439 characters with
                // spaces to wrap at, whereas the long path ends in an unbroken run.
                throw platform::Error(QStringLiteral("Many words ").repeated(40).trimmed());
            });
        },
    };
    int shown = 0;
    for (const auto& show : shows) {
        ModalAnswers answers;
        answers.Then<QMessageBox>([&](QMessageBox* box) {
            EXPECT_EQ(box->parentWidget(), window);
            const QRect screen = box->screen()->availableGeometry();
            // Measured with the frame, so the title bar counts towards the box's height.
            const QPoint offset = box->frameGeometry().center() - screen.center();
            // Within a pixel or two: an odd size has no exact middle, and a
            // scaled screen rounds once more.
            EXPECT_LE(std::abs(offset.x()), 2) << box->text().toStdString();
            EXPECT_LE(std::abs(offset.y()), 2) << box->text().toStdString();
            ++shown;
            box->accept();
        });
        show();
    }
    // Guards against a pass in which the checks inside the answer never ran.
    EXPECT_EQ(shown, 4);
}

} // namespace
} // namespace gui
