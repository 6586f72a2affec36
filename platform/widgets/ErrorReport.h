#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <utility>

namespace platform {

// Call from inside a catch block: shows what is being handled in the error
// report over parent, with the application title as caption, the error icon,
// one OK button and the text followed by a full stop.
void ReportCurrentException(QWidget* parent) noexcept;

// Runs a handler so that whatever it throws ends it there and is reported
// over parent, the window the handler belongs to; the program goes on.
template <typename Handler> void Guard(QWidget* parent, Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportCurrentException(parent);
    }
}

// Wraps a handler for connecting to a signal.
template <typename Handler> auto Guarded(QWidget* parent, Handler handler)
{
    return [parent = QPointer<QWidget>(parent), handler = std::move(handler)]() {
        Guard(parent, handler);
    };
}

} // namespace platform
