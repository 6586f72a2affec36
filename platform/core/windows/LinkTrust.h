#pragma once

#include <QString>
#include <optional>
#include <string>

namespace platform {

// The first link on the way to the full system path `name` (a folder of the
// path or the name itself, each a symbolic link, a junction or a mount
// point) that is not followed: one that is neither the user's own nor an
// administrator's or the system's, and whose owner does not own what it
// leads to either. Such a link would let another user make a save write a
// file of the user's. Empty when every link on the way may be followed,
// nothing when the way cannot be looked at.
std::optional<std::wstring> UntrustedLinkOn(const std::wstring& name);

// Whether the full system path names a regular file, no link, folder or
// device, of the user's own.
bool UsersOwnFile(const std::wstring& path);

// What is being done along the way, for the error where it cannot be looked
// at.
enum class Opening
{
    Open,
    Save,
};

// Refuses a way to `target` (where the full system path `name` leads, for
// path) through a link that is not followed, or to a file reached under
// another name that is not named as a track, with the reason: FileOpenError
// or FileCreateError, as where the way cannot be looked at.
void CheckWay(const QString& path, const std::wstring& name, const QString& target,
              Opening opening);

} // namespace platform
