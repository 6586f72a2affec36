#include "ProgramIcon.h"

#include <QString>

QIcon ProgramIcon()
{
    // The resources live in a static library, so they must be pulled in by name.
    Q_INIT_RESOURCE(resources);
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/plumbright-%1.png").arg(size), QSize(size, size));
    return icon;
}
