#pragma once

#include <cstdint>

namespace bench {

// Resident set of this process, in KiB, from /proc/self/status; -1 when a
// line is missing.
struct MemoryStatus
{
    std::int64_t peakKiB = -1;    // VmHWM: the most ever resident
    std::int64_t currentKiB = -1; // VmRSS
};

MemoryStatus ReadMemoryStatus();

} // namespace bench
