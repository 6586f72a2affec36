#pragma once

#include "windows/Calls.h"

namespace platform {

// A virus scanner or an indexer opens a file that was just written, shared
// with nobody, for a moment. What fails only because some program holds the
// file that way is tried again, for about a second in all over one open or
// save; a program that keeps the file open is still reported after that.
class SharingRetry
{
public:
    template <typename Attempt> auto operator()(Attempt&& attempt)
    {
        for (;;) {
            auto result = attempt();
            if (result)
                return result;
            const DWORD error = GetLastError();
            if (!Held(error) || !Wait())
                return result;
        }
    }

private:
    static bool Held(DWORD error) noexcept
    {
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    }

    bool Wait()
    {
        if (attemptsLeft_ == 0)
            return false;
        --attemptsLeft_;
        Windows().Sleep(Interval);
        return true;
    }

    static constexpr DWORD Interval = 20;
    // Counted rather than timed, so that a test's table without pauses runs
    // through them at once.
    int attemptsLeft_ = 50;
};

} // namespace platform
