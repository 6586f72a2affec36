#pragma once

#include "FileAccess.h"
#include "posix/Io.h"

#include <QString>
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
// there is the file the route names. The path is walked once: each folder is
// opened from the one before it, links are read and followed by this
// program (never by the kernel), and the full path shown is the one that
// walk spelt out.
struct Place
{
    FileRoute Route;
    Descriptor Folder;
    std::string Name;
    // What is at Name in Folder, not followed; set where Route.Found.
    struct stat Status = {};
    // Folder's own, as the walk opened it.
    struct stat FolderStatus = {};
    // A link that leads to nothing, round in a loop, or is not to be followed.
    bool Dangling = false;
    // The link on the way that is not followed, where there is one: another
    // user's, to what that user does not own.
    std::string Refused;
};

std::optional<Place> Locate(const std::string& path);

// Why the file at place is not to be read or written, in words for the user:
// a link not followed, or a file reached through a link that is not named as
// a track. Empty when it may be.
QString RefusalOf(const Place& place);

// Opens the regular file at place, and only that one: a name that is
// something else by now is nothing. The name is looked at first because
// opening a device may do something of its own; without O_NONBLOCK a pipe
// put there since would hold the open until a writer came.
Descriptor OpenAt(const Place& place, int flags, struct stat& status);

} // namespace platform::posix
