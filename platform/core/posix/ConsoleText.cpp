#include "ConsoleText.h"

namespace platform {

std::optional<QString> WriteOutputLine(const QString& line)
{
    return WriteStreamLine(stdout, line);
}

void WriteErrorLine(const QString& line)
{
    // Where standard error fails there is nobody left to tell.
    static_cast<void>(WriteStreamLine(stderr, line));
}

} // namespace platform
