#include "ModalAnswers.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace gui {

namespace {
constexpr int PollMs = 10;
}

ModalAnswers::ModalAnswers(int timeoutMs) : timeoutMs_(timeoutMs)
{
    timer_.setInterval(PollMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

ModalAnswers::~ModalAnswers()
{
    timer_.stop();
    if (!steps_.empty())
        ADD_FAILURE() << "never saw the expected " << steps_.front().ClassName.toStdString();
}

void ModalAnswers::Poll()
{
    // A dialog kept for reuse comes back as the same object once it was hidden.
    answered_.removeIf(
        [](const QPointer<QWidget>& widget) { return !widget || !widget->isVisible(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        waitedMs_ = 0;
        return;
    }
    // An answered dialog may still be on its way out, for instance while a
    // box it opened in turn closes.
    const bool stillOpen = answered_.contains(modal);
    if (!stillOpen && steps_.empty()) {
        Fail(QStringLiteral("unexpected dialog %1 \"%2\"")
                 .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()));
        return;
    }
    if (stillOpen || !modal->inherits(steps_.front().ClassName.toLatin1().constData())) {
        waitedMs_ += PollMs;
        if (waitedMs_ > timeoutMs_) {
            Fail(stillOpen ? QStringLiteral("an answered dialog stayed open")
                           : QStringLiteral("expected %1, got %2 \"%3\"")
                                 .arg(steps_.front().ClassName,
                                      QString::fromLatin1(modal->metaObject()->className()),
                                      modal->windowTitle()));
        }
        return;
    }
    waitedMs_ = 0;
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    answered_.append(modal);
    // Answered from a posted event rather than from this timer's slot: Qt does
    // not re-enter a timer, so a dialog that the answer opens in turn could
    // otherwise never be polled.
    QMetaObject::invokeMethod(
        modal,
        [answer = step.Answer, target = QPointer<QWidget>(modal)] {
            if (target)
                answer(target);
        },
        Qt::QueuedConnection);
}

void ModalAnswers::Fail(const QString& why)
{
    ADD_FAILURE() << why.toStdString();
    while (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

} // namespace gui
