#include "posix/Identity.h"

#include "posix/Io.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform::posix {

namespace {

// Names of the attributes a copy carries; the capabilities of a program never
// pass to another file, which is what any write to the file itself does too.
bool Carried(const std::string& name)
{
    return name != "security.capability";
}

// The attributes a user sets and the access lists: a replacement must have
// exactly those of the old file.
bool MustMatch(const std::string& name)
{
    return name.starts_with("user.") || name.starts_with("system.posix_acl_");
}

// The system's own (a security label, say, or what only root may set): a
// replacement must have those the old file has, given or already its own.
bool MustKeep(const std::string& name)
{
    return name.starts_with("trusted.") || name.starts_with("security.");
}

// `fd` has the attribute with that value.
bool Holds(int fd, const std::string& name, const std::vector<char>& value, std::size_t size)
{
    std::vector<char> now(size + 1);
    const ssize_t got = Posix().fgetxattr(fd, name.c_str(), now.data(), now.size());
    return got == static_cast<ssize_t>(size) &&
           std::equal(now.begin(), now.begin() + got, value.begin());
}

// The names of a file's attributes; none where the file system has none,
// nothing when they could not be read.
std::optional<std::vector<std::string>> AttributeNames(int fd)
{
    std::vector<char> names(1024);
    ssize_t length = 0;
    while ((length = Posix().flistxattr(fd, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (length < 0)
        return errno == ENOTSUP ? std::optional(std::vector<std::string>()) : std::nullopt;
    std::vector<std::string> list;
    for (ssize_t at = 0; at < length;) {
        list.emplace_back(&names[static_cast<std::size_t>(at)]);
        at += static_cast<ssize_t>(list.back().size()) + 1;
    }
    return list;
}

// Gives `to` the attributes of `from`, and takes from it those it got from
// its folder that `from` lacks (an inherited access list). False when any
// that must match could not be read, set or removed.
bool CopyAttributes(int from, int to)
{
    const PosixCalls& calls = Posix();
    const auto names = AttributeNames(from);
    if (!names)
        return false;
    bool kept = true;
    std::vector<char> value;
    for (const std::string& name : *names) {
        if (!Carried(name))
            continue;
        ssize_t got = -1;
        for (int attempt = 0; attempt < 4 && got < 0; ++attempt) {
            const ssize_t size = calls.fgetxattr(from, name.c_str(), nullptr, 0);
            if (size < 0)
                break;
            value.resize(static_cast<std::size_t>(size));
            got = calls.fgetxattr(from, name.c_str(), value.data(), value.size());
            if (got < 0 && errno != ERANGE)
                break;
        }
        if (got < 0) {
            if (MustMatch(name) || MustKeep(name))
                return false;
            continue;
        }
        const auto size = static_cast<std::size_t>(got);
        if (calls.fsetxattr(to, name.c_str(), value.data(), size, 0) != 0 &&
            (MustMatch(name) || (MustKeep(name) && !Holds(to, name, value, size))))
            kept = false;
    }
    const auto given = AttributeNames(to);
    if (!given)
        return false;
    for (const std::string& name : *given)
        if (MustMatch(name) && std::find(names->begin(), names->end(), name) == names->end() &&
            calls.fremovexattr(to, name.c_str()) != 0)
            kept = false;
    return kept;
}

} // namespace

bool CopyIdentity(int from, int to, const struct stat& status)
{
    const PosixCalls& calls = Posix();
    // Owner and group first, because changing them clears the set-id bits.
    if (calls.fchown(to, status.st_uid, status.st_gid) != 0)
        calls.fchown(to, static_cast<uid_t>(-1), status.st_gid);
    const bool kept = CopyAttributes(from, to);
    struct stat now = {};
    return kept && calls.fchmod(to, status.st_mode & 07777) == 0 && calls.fstat(to, &now) == 0 &&
           now.st_uid == status.st_uid && now.st_gid == status.st_gid &&
           (now.st_mode & 07777) == (status.st_mode & 07777);
}

bool KeepMode(int fd, const struct stat& status)
{
    struct stat now = {};
    if (Posix().fstat(fd, &now) != 0)
        return false;
    return (now.st_mode & 07777) == (status.st_mode & 07777) ||
           Posix().fchmod(fd, status.st_mode & 07777) == 0;
}

bool WritingClearsSetIdBits(const struct stat& status)
{
    const bool setId = (status.st_mode & S_ISUID) != 0 ||
                       ((status.st_mode & S_ISGID) != 0 && (status.st_mode & S_IXGRP) != 0);
    const uid_t self = Posix().geteuid();
    return setId && self != 0 && self != status.st_uid;
}

} // namespace platform::posix
