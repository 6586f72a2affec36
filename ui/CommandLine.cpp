#include "CommandLine.h"

#include "ErrorReport.h"
#include "MAIN.h"
#include "PlatformErrors.h"

#include <QMetaObject>
#include <cstdio>

namespace {

void PrintUsage()
{
    std::fputs("Usage: plumbright [TRACK.rcd]\n", stderr);
    std::fflush(stderr);
}

} // namespace

void OpenCommandLineTrack(TMainForm& form, const QList<platform::TArgument>& given)
{
    if (given.isEmpty())
        return;
    // The program has no options: a leading '-' is never taken for a file.
    if (given.size() > 1 || given.first().Text().startsWith(u'-')) {
        PrintUsage();
        return;
    }
    // Made absolute as a dropped file is, so that the caption, the status
    // line and the dialogs' folders come out the same.
    const platform::TArgumentFile file = given.first().File();
    if (file.Exact) {
        form.OpenFromOutside(file.Path);
        return;
    }
    // Under the name Qt has for it another file may exist: nothing is opened,
    // and the report comes over the shown window as an open's would.
    QMetaObject::invokeMethod(
        &form,
        platform::Guarded(&form, [path = file.Path] { throw platform::FileOpenError(path); }),
        Qt::QueuedConnection);
}
