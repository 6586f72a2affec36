#include "InitialDirectory.h"

#include <QDir>

namespace platform {

QString InitialOpenDirectory()
{
#ifdef Q_OS_WIN
    return QStringLiteral(R"(E:\UC3D\coasters)");
#else
    return QDir::homePath();
#endif
}

} // namespace platform
