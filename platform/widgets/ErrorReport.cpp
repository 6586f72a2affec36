/*
 * Turns the exception being handled into a critical message box, taking the text from the
 * exception where its type offers one.
 */
#include "ErrorReport.h"

#include "Application.h"
#include "MessageBoxes.h"
#include "PlatformErrors.h"

#include <QMessageBox>
#include <exception>

namespace platform {

namespace {

void ShowErrorReport(QWidget* parent, const QString& text)
{
    const TApplication* application = TApplication::Instance();
    ShowModalBox(parent, QMessageBox::Critical, application ? application->Title() : QString(),
                 text + u'.');
}

} // namespace

void ReportCurrentException(QWidget* parent) noexcept
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    // The outer try is needed because the inner handlers do not catch what one of them throws: a
    // failure while building or showing the box would otherwise leave this noexcept function and
    // end the program.
    try {
        try {
            std::rethrow_exception(current);
        } catch (const Error& error) {
            ShowErrorReport(parent, error.Message());
        } catch (const std::exception& error) {
            ShowErrorReport(parent, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowErrorReport(parent, QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Nothing sensible is left to do if even the report fails.
    }
}

} // namespace platform
