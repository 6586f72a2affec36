#include "ConsoleText.h"

#include <QByteArray>
#include <cstdio>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

namespace {

void WriteLine(DWORD which, std::FILE* stream, const QString& line)
{
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        // The console's code page may lack what the name holds; its wide
        // output does not.
        const QString text = line + QStringLiteral("\r\n");
        DWORD written = 0;
        ::WriteConsoleW(handle, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // The C library's text mode writes the system's line end.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void WriteOutputLine(const QString& line)
{
    WriteLine(STD_OUTPUT_HANDLE, stdout, line);
}

void WriteErrorLine(const QString& line)
{
    WriteLine(STD_ERROR_HANDLE, stderr, line);
}

} // namespace platform
