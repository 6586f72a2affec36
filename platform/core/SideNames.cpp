/*
 * Makes the varying parts of a side file's name: the track's name cut to leave room for a tail,
 * and the random letters inside that tail. The cut must give the same result every time, because
 * LeftOverKind repeats it to recognise old side files.
 */
#include "SideNames.h"

#include <QRandomGenerator>
#include <algorithm>

namespace platform {

std::string Shortened(std::string name, std::size_t room)
{
    if (name.size() + room <= LongestName)
        return name;
    name.resize(LongestName - room);
    // The last character's first byte, and how many bytes it needs.
    std::size_t first = name.size();
    // Steps back over continuation bytes to the lead byte. With room 21, 234 bytes stay; if the
    // last is 0xC3, it needs two bytes but has one, so 233 remain.
    while (first > 0 && (static_cast<unsigned char>(name[first - 1]) & 0xC0) == 0x80)
        --first;
    if (first == 0)
        return name;
    const auto lead = static_cast<unsigned char>(name[first - 1]);
    const std::size_t needs = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (name.size() - (first - 1) < needs)
        name.resize(first - 1);
    return name;
}

std::wstring Shortened(std::wstring name, std::size_t room)
{
    std::size_t kept = std::min(name.size(), LongestName - room);
    // Never half of a surrogate pair.
    const auto high = [](wchar_t unit) { return (unit & 0xFC00) == 0xD800; };
    // A name that was not cut keeps its last unit, whatever it is.
    if (kept > 0 && kept < name.size() && high(name[kept - 1]))
        --kept;
    name.resize(kept);
    return name;
}

std::string RandomLetters()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (std::size_t i = 0; i < RandomLength; ++i)
        part += Letters[QRandomGenerator::global()->bounded(int{sizeof Letters - 1})];
    return part;
}

} // namespace platform
