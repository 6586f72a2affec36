#include "ConsoleText.h"

#include <QByteArray>
#include <cstdio>

namespace platform {

namespace {

void WriteLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void WriteOutputLine(const QString& line)
{
    WriteLine(stdout, line);
}

void WriteErrorLine(const QString& line)
{
    WriteLine(stderr, line);
}

} // namespace platform
