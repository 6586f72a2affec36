#include "InitialDirectory.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString InitialDirectory(const QString& windowsFolder, const QString& home)
{
#ifdef Q_OS_WIN
    Q_UNUSED(home);
    return windowsFolder;
#else
    const bool onDrive = windowsFolder.size() >= 3 && windowsFolder.at(0).isLetter() &&
                         windowsFolder.at(0).unicode() < 0x80 && windowsFolder.at(1) == u':' &&
                         windowsFolder.at(2) == u'\\';
    if (!onDrive)
        return home;
    // Wine names each drive's link in lower case, dosdevices/e: for E:. The
    // link is left to the kernel to follow, relative or not, as Wine does.
    const QString inPrefix = QDir(home).filePath(
        QStringLiteral(".wine/dosdevices/%1:/%2")
            .arg(windowsFolder.at(0).toLower(), windowsFolder.mid(3).replace(u'\\', u'/')));
    return QFileInfo(inPrefix).isDir() ? inPrefix : home;
#endif
}

} // namespace platform
