#pragma once

// The least that plain POSIX calls do for the same safe save as the
// program's: the baselines the benches measure the program against.

#include <cstddef>
#include <memory>
#include <string>

namespace bench {

[[noreturn]] void Fail(const std::string& what);
[[noreturn]] void FailErrno(const std::string& what, const std::string& path);

// The whole file in a new buffer, as each baseline starts.
struct RawImage
{
    std::unique_ptr<std::byte[]> Data;
    std::size_t Size = 0;
};

RawImage RawRead(const std::string& path);

// `image` to a new file at `temporary`, synced, renamed over `path`, and the
// folder synced, so that the name holds the new file after a power cut.
void RawReplace(const std::string& path, const std::string& temporary, const RawImage& image);

} // namespace bench
