#pragma once

#include "posix/Io.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// A path walked once, folder by folder, every link on the way read and
// followed here, by a rule of whose links are followed, rather than by the
// kernel.
namespace platform::posix {

// A folder a walk reached, and the path that reached it: absolute, with no
// link, "." or ".." left in it.
struct Reached
{
    Descriptor Fd;
    std::string Text;
    struct stat Status = {};
};

// A name in a folder as it is now, not followed; for a link, its text and the
// status of that same link.
struct Entry
{
    bool Found = false;
    struct stat Status = {};
    std::string LinkText;
};

// A link is followed only when it is the user's own or root's, or its owner
// also owns what it leads to: the kernel's rule for sticky world-writable
// folders, in every folder, so that no one leads another user's save to a
// file the link's owner could not write themselves.
bool MayFollow(const struct stat& link, uid_t leadsToOwner) noexcept;

// The longest chain of links followed, as the kernel counts them.
inline constexpr int MostLinks = 40;

class Walk
{
public:
    // The folder that `text` names from `base` (ignored when text is
    // absolute): nothing when it cannot be reached, a link on the way leads
    // nowhere (Dangling) or is not to be followed (Refused).
    std::optional<Reached> Folder(const Reached& base, const std::string& text);

    // Looks at name in dir without following it; false when that failed
    // for another reason than that nothing is there.
    static bool Look(int dir, const std::string& name, Entry& entry);

    // Counts a link followed; false past the longest chain.
    bool Follow() noexcept { return ++links_ <= MostLinks; }

    bool Dangling = false;
    std::string Refused;

private:
    int links_ = 0;
};

} // namespace platform::posix
