#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace bench {

// Calls back once, after the window's first paint event has been handled and
// the backing store flushed: the moment a user would first see the window.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget& window, std::function<void()> painted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> painted_;
    bool seen_ = false;
};

} // namespace bench
