#include "ConsoleText.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

namespace {

std::optional<QString> WriteLine(DWORD which, std::FILE* stream, const QString& line)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        // The console's code page may lack what the name holds; its wide
        // output does not.
        const QString text = line + QStringLiteral("\r\n");
        DWORD written = 0;
        if (::WriteConsoleW(handle, text.utf16(), static_cast<DWORD>(text.size()), &written,
                            nullptr) &&
            written == static_cast<DWORD>(text.size()))
            return std::nullopt;
        return QStringLiteral("Cannot write to the console");
    }
    // The C library's text mode writes the system's line end.
    const QByteArray bytes = line.toUtf8() + '\n';
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0)
        return std::nullopt;
    const int error = errno;
    return QString::fromStdString(std::generic_category().message(error != 0 ? error : EIO));
}

} // namespace

std::optional<QString> WriteOutputLine(const QString& line)
{
    return WriteLine(STD_OUTPUT_HANDLE, stdout, line);
}

void WriteErrorLine(const QString& line)
{
    static_cast<void>(WriteLine(STD_ERROR_HANDLE, stderr, line));
}

} // namespace platform
