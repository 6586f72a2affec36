/*
 * Runs work in a forked child and turns its end into one number: its exit code, 128 plus the
 * signal that killed it, or -1 if forking or waiting failed.
 */
#include "PosixFixture.h"

namespace fixture {

int InChild(const std::optional<SecondUser>& user, const std::function<int()>& work,
            const std::function<bool()>& before)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (before && !before())
            ::_exit(90);
        // The user goes last, because setuid gives up the right to change groups.
        if (user &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user->Gid) != 0 || ::setuid(user->Uid) != 0))
            ::_exit(91);
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace fixture
