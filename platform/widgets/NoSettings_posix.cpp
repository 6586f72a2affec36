#include "NoSettings.h"

#include <QSettings>

namespace platform {

// Here Qt's settings, the native ones included, are files under a path.
struct TNoSettings::State
{};

void KeepNoSettings()
{
    const QString nowhere = QStringLiteral("/dev/null");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, nowhere);
}

TNoSettings::TNoSettings() = default;
TNoSettings::~TNoSettings() = default;

} // namespace platform
