#include "ProbeReport.h"

#include "MemoryStatus.h"
#include "ProcessClock.h"

#include <cstdio>

namespace bench {

void Report(const char* phase, std::int64_t mainEnteredNs)
{
    const std::int64_t now = MonotonicNs();
    const double sinceStart = SinceProcessStartMs();
    const MemoryStatus memory = ReadMemoryStatus();
    std::printf("%s monotonic_ns=%lld main_ns=%lld since_start_ms=%.1f vmhwm_kib=%lld "
                "vmrss_kib=%lld\n",
                phase, static_cast<long long>(now), static_cast<long long>(mainEnteredNs),
                sinceStart, static_cast<long long>(memory.peakKiB),
                static_cast<long long>(memory.currentKiB));
    // The driver reads the pipe; nothing may wait in a buffer when we exit.
    std::fflush(stdout);
}

} // namespace bench
