/*
 * Scans /proc/self/status line by line and keeps the numbers after the VmHWM: and VmRSS: keys; if
 * the file cannot be opened, both fields stay at -1.
 */
#include "MemoryStatus.h"

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

MemoryStatus ReadMemoryStatus()
{
    MemoryStatus status;
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string key;
        std::int64_t kib = -1;
        fields >> key >> kib;
        if (key == "VmHWM:")
            status.peakKiB = kib;
        else if (key == "VmRSS:")
            status.currentKiB = kib;
    }
    return status;
}

} // namespace bench
