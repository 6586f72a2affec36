#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace gui {

// Lets events run until the condition holds or the time is up.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace gui
