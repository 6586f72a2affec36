#pragma once

#include <QTest>

namespace gui {

// Lets events run until the condition holds or the time is up.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace gui
