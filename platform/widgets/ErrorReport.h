#pragma once

#include <QString>
#include <utility>

namespace platform {

// Call from inside a catch block: shows what is being handled in the error
// report, with the application title as caption, the error icon, one OK
// button and the text followed by a full stop.
void ReportCurrentException() noexcept;

// Runs a handler so that whatever it throws ends it there and is reported;
// the program goes on.
template <typename Handler> void Guard(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportCurrentException();
    }
}

// Wraps a handler for connecting to a signal.
template <typename Handler> auto Guarded(Handler handler)
{
    return [handler = std::move(handler)]() { Guard(handler); };
}

} // namespace platform
