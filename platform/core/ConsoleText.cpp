/*
 * Writes a line as UTF-8 to a C stream, flushing so that a failure hidden by buffering is reported
 * too.
 */
#include "ConsoleText.h"

#include <QByteArray>
#include <cerrno>
#include <system_error>

namespace platform {

std::optional<QString> WriteStreamLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0)
        return std::nullopt;
    const int error = errno;
    // EIO gives a reason when errno was left at zero.
    return QString::fromStdString(std::generic_category().message(error != 0 ? error : EIO));
}

} // namespace platform
