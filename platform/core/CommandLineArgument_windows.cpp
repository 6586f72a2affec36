#include "CommandLineArgument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cwchar>
#include <memory>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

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
    // loses what that page lacks. Qt reads the UTF-16 original but takes a
    // mark at the start of each argument for a byte order mark (U+FEFF is
    // dropped, U+FFFE swaps every character after it), so its text is only
    // used to tell which arguments it kept, without its own options.
    const QStringList kept = QCoreApplication::arguments();
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> raw(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    QList<TArgument> given;
    if (!raw) {
        for (qsizetype i = 1; i < kept.size(); ++i)
            given.append(TArgument(kept.at(i)));
        return given;
    }
    qsizetype next = 1;
    for (int i = 1; i < count && next < kept.size(); ++i) {
        const wchar_t* argument = raw.get()[i];
        // Qt removes every copy of an option it took, so an argument that
        // reads as the next one kept is that one.
        if (QString::fromWCharArray(argument) != kept.at(next))
            continue;
        given.append(TArgument(QString(reinterpret_cast<const QChar*>(argument),
                                       static_cast<qsizetype>(std::wcslen(argument)))));
        ++next;
    }
    return given;
}

} // namespace platform
