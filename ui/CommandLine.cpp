#include "CommandLine.h"

#include "MAIN.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

void PrintUsage()
{
    std::fputs("Usage: plumbright [TRACK.rcd]\n", stderr);
    std::fflush(stderr);
}

} // namespace

void OpenCommandLineTrack(TMainForm& form, const QStringList& arguments)
{
    const QStringList given = arguments.mid(1);
    if (given.isEmpty())
        return;
    // The program has no options: a leading '-' is never taken for a file.
    if (given.size() > 1 || given.first().startsWith(u'-')) {
        PrintUsage();
        return;
    }
    // Made absolute as a dropped file is, so that the caption, the status
    // line and the dialogs' folders come out the same.
    const QString& path = given.first();
    form.OpenFromOutside(
        path.isEmpty() ? path : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}
