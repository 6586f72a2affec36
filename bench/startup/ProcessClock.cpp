#include "ProcessClock.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#ifdef __linux__
#include <unistd.h>
#endif

namespace bench {

namespace {

std::int64_t ClockNs(clockid_t clock) noexcept
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

std::int64_t MonotonicNs() noexcept
{
    return ClockNs(CLOCK_MONOTONIC);
}

double SinceProcessStartMs() noexcept
{
#ifndef __linux__
    return -1; // no /proc/self/stat
#else
    try {
        std::ifstream stat("/proc/self/stat");
        const std::string line{std::istreambuf_iterator<char>(stat), {}};
        // The command name may hold spaces and parentheses; fields are counted
        // from the last ')'. starttime is field 22, the 20th after it.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(line.substr(close + 1));
        std::string field;
        for (int i = 0; i < 20 && fields >> field; ++i) {
        }
        const double startTicks = std::stod(field);
        const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
        return static_cast<double>(ClockNs(CLOCK_BOOTTIME)) / 1e6 -
               startTicks * 1000.0 / ticksPerSecond;
    } catch (...) {
        return -1;
    }
#endif
}

} // namespace bench
