#pragma once

#include "FileAccess.h"
#include "posix/Io.h"

#include <optional>
#include <string>
#include <sys/stat.h>

// Where a path leads: the folder, the name, and the file at its end.
namespace platform::posix {

FileStamp StampFrom(const struct stat& status);

FolderId IdOf(const struct stat& status);

bool SameInode(const struct stat& a, const struct stat& b) noexcept;

std::string DirectoryOf(const std::string& path);

std::string NameOf(const std::string& path);

std::string Joined(const std::string& folder, const std::string& name);

// Where a path leads now: its route, and the folder that holds the file it
// reaches, held open so that whatever the path does later, what is written
// there is the file the route names.
struct Place
{
    FileRoute Route;
    Descriptor Folder;
    std::string Name;
    // A link that leads to nothing, round in a loop, or is not to be followed.
    bool Dangling = false;
};

std::optional<Place> Locate(const std::string& path);

// Opens the file at path as the kernel opens it, its protections of links
// included, and only when that is the regular file at place: a path that led
// elsewhere by the time it was opened is nothing. The name is looked at first
// because opening a device may do something of its own; without O_NONBLOCK a
// pipe put there since would hold the open until a writer came.
Descriptor OpenAt(const std::string& path, const Place& place, int flags, struct stat& status);

} // namespace platform::posix
