// Treats arbitrary bytes as a track file image: reading and writing the colour
// block must never touch the bytes before it or change the size, and a block
// that was written must read back as the colours that were written.
#include "PlatformErrors.h"
#include "TrackDocument.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TrackDocument document;
    document.TrackStream.Write(data, static_cast<std::int64_t>(size));
    const auto sizeBefore = document.TrackStream.Size();
    const std::size_t kept = size >= ColorBlockSize ? size - ColorBlockSize : size;

    try {
        ReadColorBlock(document);
    } catch (const platform::InvalidFloatOperation&) {
        // A NaN component: the colours before it are updated, the rest kept.
    }

    const TColor rail = document.RailColor;
    const TColor spine = document.SpineColor;
    const TColor support = document.SupportColor;
    WriteColorBlock(document);

    const auto bytes = document.TrackStream.Bytes();
    if (document.TrackStream.Size() != sizeBefore ||
        (kept > 0 && std::memcmp(bytes.data(), data, kept) != 0))
        std::abort();

    // The records now hold exactly the current colours, block or no block: they
    // read back unchanged and a second write is identical to the first.
    const std::vector<std::byte> first(bytes.begin(), bytes.end());
    ReadColorBlock(document);
    if ((document.RailColor != rail || document.SpineColor != spine ||
         document.SupportColor != support))
        std::abort();
    WriteColorBlock(document);
    const auto again = document.TrackStream.Bytes();
    if (!std::equal(again.begin(), again.end(), first.begin(), first.end()))
        std::abort();
    return 0;
}
