#include "WindowArgument.h"

#include "ErrorReport.h"
#include "MAIN.h"
#include "PlatformErrors.h"

#include <QMetaObject>

void OpenWindowArgument(TMainForm& form, const QList<platform::TArgument>& given)
{
    QList<platform::TArgument> tracks = given;
    // "--" lets a track's name start with '-', as on the command line.
    if (!tracks.isEmpty() && tracks.first().Text() == u"--")
        tracks.removeFirst();
    if (tracks.size() != 1)
        return;
    // Made absolute as a dropped file is, so that the caption, the status
    // line and the dialogs' folders come out the same.
    const platform::TArgumentFile file = tracks.first().File();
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
