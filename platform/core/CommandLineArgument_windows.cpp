#include "CommandLineArgument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace platform {

TArgumentFile TArgument::File() const
{
    if (text_.isEmpty())
        return {text_, exact_};
    // Windows itself takes ".." out of a path by its text before it follows
    // any link, so the path made absolute by text names the file it opens.
    return {QDir::toNativeSeparators(QFileInfo(text_).absoluteFilePath()), exact_};
}

QList<TArgument> ProgramArguments(int /*argc*/, const char* const* /*argv*/)
{
    // argv holds the command line converted to the ANSI code page, which
    // loses what that page lacks; Qt reads the UTF-16 original.
    const QStringList arguments = QCoreApplication::arguments();
    QList<TArgument> given;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        given.append(TArgument(arguments.at(i)));
    return given;
}

} // namespace platform
