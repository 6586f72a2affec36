#pragma once

#include <cstdint>

namespace bench {

// One line on stdout, "<phase> key=value ...", for the driver to parse: the
// monotonic time now, the time main() was entered, the coarse time since the
// process started, and the resident set.
void Report(const char* phase, std::int64_t mainEnteredNs);

} // namespace bench
