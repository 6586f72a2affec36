#pragma once

#include <cstdint>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the driver reads just before it
// spawns a probe, so the two can be subtracted.
std::int64_t MonotonicNs() noexcept;

// Time since the kernel started this process, from /proc/self/stat against
// CLOCK_BOOTTIME. Only as fine as a clock tick (usually 10 ms): a cross-check
// of the driver's figure, not a replacement for it. Negative when unreadable.
double SinceProcessStartMs() noexcept;

} // namespace bench
