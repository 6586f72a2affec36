#include "CommandLineArgument.h"

#include <QFile>
#include <filesystem>
#include <system_error>

namespace platform {

TArgumentFile TArgument::File() const
{
    QByteArray path = bytes_;
    if (!path.isEmpty() && !path.startsWith('/')) {
        // The bytes of the current folder, not Qt's text of it: that text
        // may name another folder.
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error)
            return {text_, false};
        QByteArray folder = QByteArray::fromStdString(current.native());
        if (!folder.endsWith('/'))
            folder += '/';
        path.prepend(folder);
    }
    const QString text = QFile::decodeName(path);
    return {text, QFile::encodeName(text) == path};
}

QList<TArgument> ProgramArguments(int argc, const char* const* argv)
{
    QList<TArgument> given;
    for (int i = 1; i < argc; ++i)
        given.append(TArgument(QByteArray(argv[i])));
    return given;
}

} // namespace platform
