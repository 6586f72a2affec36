/*
 * Checks that exceptions end as error reports instead of escaping, and how hint texts are split.
 * Exceptions are tried on two routes: thrown inside platform::Guard, and thrown from a widget's
 * event() with no guard around it, where event delivery itself has to catch them. On both routes a
 * queued answer checks the message box.
 */
#include "ErrorReport.h"

#include "Hints.h"
#include "MainWindowFixture.h"
#include "PlatformErrors.h"
#include "QtPrinters.h"
#include "Wait.h"

#include <QEvent>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace gui {
namespace {

TEST(ErrorReportTest, GuardReportsWhatAHandlerThrowsAndCarriesOn)
{
    // The cases are one of the program's own exceptions, a standard one, whose text gains a full
    // stop, and a plain int, which carries no text and gets a fixed report.
    const struct
    {
        std::function<void()> Handler;
        QString Report;
    } cases[] = {
        {[] { throw platform::FileCreateError(QStringLiteral("/x/y.rcd")); },
         QStringLiteral("Cannot create file /x/y.rcd.")},
        {[] { throw std::runtime_error("disk on fire"); }, QStringLiteral("disk on fire.")},
        {[] { throw 42; }, QStringLiteral("Unknown error.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Report.toStdString());
        ModalAnswers answers;
        answers.Then<QMessageBox>(ExpectReport(c.Report));
        bool after = false;
        platform::Guard(nullptr, [&] {
            c.Handler();
            after = true;
        });
        // The throw abandons the rest of the handler, yet control comes back here after Guard().
        EXPECT_FALSE(after);
        EXPECT_TRUE(answers.Done());
    }
}

// A control whose own event handler throws, past every guard.
class ThrowingWidget : public QWidget
{
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw platform::StreamWriteError();
        return QWidget::event(event);
    }
};

TEST(ErrorReportTest, NothingUnwindsThroughTheEventLoop)
{
    ThrowingWidget widget;
    ModalAnswers answers;
    answers.Then<QMessageBox>(ExpectReport(QStringLiteral("Stream write error.")));
    // Posting hands the event to Qt, which delivers and deletes it later, while WaitFor() runs the
    // event loop.
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
    EXPECT_TRUE(WaitFor([&] { return answers.Done(); }));
}

// A hint without a bar serves as both parts. Later bars belong to the long part, so "a|b|c" gives
// "a" and "b|c".
TEST(HintTextTest, SplitsAtTheFirstBar)
{
    const struct
    {
        const char* Hint;
        const char* ShortPart;
        const char* LongPart;
    } cases[] = {
        {"RailColor|Change Rail Color", "RailColor", "Change Rail Color"},
        {"Open|", "Open", ""},
        {"|only long", "", "only long"},
        {"Open a file", "Open a file", "Open a file"},
        {"a|b|c", "a", "b|c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ShortHint(QString::fromUtf8(c.Hint)), QString::fromUtf8(c.ShortPart))
            << c.Hint;
        EXPECT_EQ(platform::LongHint(QString::fromUtf8(c.Hint)), QString::fromUtf8(c.LongPart))
            << c.Hint;
    }
}

} // namespace
} // namespace gui
