/*
 * Drives the form's Open command from within the dialog it opens: Run starts a timer and calls the
 * command, and while the dialog's event loop runs, Poll finds the dialog, puts in the path and
 * sends Return. Once the command returns, Run compares the loaded track with the file and reports.
 * The flag answered_ links the two: Poll sets it once, and Run takes its absence as a failure.
 */
#include "OpenThroughDialog.h"

#include "MAIN.h"
#include "ProbeReport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdio>
#include <exception>

namespace bench {

namespace {

constexpr int PollMs = 10;
constexpr int DialogTimeoutMs = 10000;
// Long enough for the dialog's directory thread and deferred deletes to finish.
constexpr int SettleMs = 500;

} // namespace

OpenThroughDialog::OpenThroughDialog(TMainForm& form, QString path, std::int64_t mainEnteredNs)
    : form_(form), path_(std::move(path)), mainEnteredNs_(mainEnteredNs)
{
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
}

void OpenThroughDialog::Run()
{
    const std::int64_t expectedSize = QFileInfo(path_).size();
    waited_.start();
    poll_.start();
    try {
        // Relies on the command not returning before the dialog is closed, as Poll can only fire
        // from an event loop running meanwhile.
        form_.OpenItemClick();
    } catch (const std::exception& error) {
        poll_.stop();
        std::fprintf(stderr, "Open failed: %s\n", error.what());
        QCoreApplication::exit(1);
        return;
    }
    poll_.stop();
    if (!answered_ || Track.TrackStream.Size() != expectedSize ||
        QFileInfo(Track.CurrentFile) != QFileInfo(path_)) {
        Fail("the track did not load through the dialog");
        return;
    }
    Report("loaded", mainEnteredNs_);
    QTimer::singleShot(SettleMs, this, [this] {
        Report("settled", mainEnteredNs_);
        QCoreApplication::exit(0);
    });
}

void OpenThroughDialog::Poll()
{
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (answered_ || !dialog || !dialog->isVisible()) {
        if (!answered_ && waited_.hasExpired(DialogTimeoutMs))
            Fail("no file dialog came up");
        return;
    }
    // Set before Return is sent, since handling that key may run events and let the timer call
    // Poll again.
    answered_ = true;
    Report("dialog", mainEnteredNs_);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        Fail("the file dialog has no name field");
        return;
    }
    name->setText(path_);
    // Sent the way QTest would; linking QtTest would lengthen this probe's
    // start-up alone and skew the comparison.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(name, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(name, &release);
}

void OpenThroughDialog::Fail(const char* why)
{
    poll_.stop();
    std::fprintf(stderr, "%s\n", why);
    // With the modal widgets closed, an OpenItemClick still waiting on its dialog can return to
    // Run.
    while (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    QCoreApplication::exit(1);
}

} // namespace bench
