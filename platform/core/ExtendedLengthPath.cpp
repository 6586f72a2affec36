#include "ExtendedLengthPath.h"

namespace platform {

namespace {

bool IsDriveLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

QString ExtendedLengthPath(const QString& path)
{
    // Taken literally by the system: a slash in it is part of a name.
    if (path.startsWith(QStringLiteral("\\\\?\\")))
        return path;
    QString native = path;
    native.replace(u'/', u'\\');
    if (native.startsWith(QStringLiteral("\\\\.\\")) ||
        native.startsWith(QStringLiteral("\\\\?\\")))
        return native;
    if (native.startsWith(QStringLiteral("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    if (native.size() >= 3 && IsDriveLetter(native.at(0)) && native.at(1) == u':' &&
        native.at(2) == u'\\')
        return QStringLiteral("\\\\?\\") + native;
    return native;
}

} // namespace platform
