/*
 * Finds out why a file cannot be read or written by trying it, and puts the system's reason into
 * words. Both questions end in WhyNotOpened when something is at the path; a missing file is
 * judged by its folder instead. The probes create and truncate nothing.
 */
#include "SystemReason.h"

#include "posix/Io.h"
#include "posix/Place.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

QString Said(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Why the file at path cannot be opened with flags; empty when it can.
QString WhyNotOpened(const std::string& path, int flags)
{
    const PosixCalls& calls = Posix();
    struct stat status = {};
    if (calls.fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0)
        return Said(errno);
    // Opening a folder read-only would succeed, so it is turned down before the open.
    if (S_ISDIR(status.st_mode))
        return Said(EISDIR);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("Not a regular file");
    const posix::Descriptor fd(posix::Retrying([&] {
        return calls.openat(AT_FDCWD, path.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    }));
    return fd ? QString() : Said(errno);
}

} // namespace

QString WhyNotReadable(const QString& path)
{
    return WhyNotOpened(QFile::encodeName(path).toStdString(), O_RDONLY);
}

QString WhyNotWritable(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    struct stat status = {};
    // Failures other than a missing file go there too, and the repeated look words them.
    if (Posix().fstatat(AT_FDCWD, native.c_str(), &status, 0) == 0 || errno != ENOENT)
        return WhyNotOpened(native, O_RDWR);
    // A new file: its folder must let it be made.
    const std::string folder = posix::DirectoryOf(native);
    // Making an entry needs both write and search permission on the folder. AT_EACCESS asks for
    // the effective user, as a real open would, where the default is the real one.
    if (Posix().faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Said(errno);
    return {};
}

} // namespace platform
