/*
 * Writes a line to standard output or standard error, as wide text to a console and through
 * WriteStreamLine to anything else; only the output side hands a failure back.
 */
#include "ConsoleText.h"

#include <cstdio>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

namespace {

std::optional<QString> WriteLine(DWORD which, std::FILE* stream, const QString& line)
{
    const HANDLE handle = ::GetStdHandle(which);
    // A process without this standard handle has nowhere to write, which counts as no error.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    DWORD mode = 0;
    // Succeeds for console handles only, so a redirected file or pipe falls through to the stream.
    if (::GetConsoleMode(handle, &mode)) {
        // The console's code page may lack what the name holds; its wide
        // output does not.
        const QString text = line + QStringLiteral("\r\n");
        DWORD written = 0;
        // Both counts are in UTF-16 units; a partial write is a failure.
        if (::WriteConsoleW(handle, text.utf16(), static_cast<DWORD>(text.size()), &written,
                            nullptr) &&
            written == static_cast<DWORD>(text.size()))
            return std::nullopt;
        return QStringLiteral("Cannot write to the console");
    }
    return WriteStreamLine(stream, line);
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
