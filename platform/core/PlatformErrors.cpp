#include "PlatformErrors.h"

#include <utility>

namespace platform {

Error::Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

FileOpenError::FileOpenError(const QString& path)
    : Error(QStringLiteral("Cannot open file %1").arg(path))
{}

FileCreateError::FileCreateError(const QString& path)
    : Error(QStringLiteral("Cannot create file %1").arg(path))
{}

FileChangedError::FileChangedError(const QString& path)
    : Error(QStringLiteral("%1 has changed since it was opened").arg(path))
{}

PlaceChangedError::PlaceChangedError(const QString& path, FileRoute now)
    : Error(QStringLiteral("%1 now leads to %2").arg(path, now.Target)), now_(std::move(now))
{}

RefusedRouteError::RefusedRouteError(QString message) : Error(std::move(message)) {}

RefusedRouteError RefusedRouteError::ThroughLink(const QString& path, const QString& link)
{
    return RefusedRouteError(
        QStringLiteral("%1 leads through %2, another user's link, which is not followed")
            .arg(path, link));
}

RefusedRouteError RefusedRouteError::NotATrack(const QString& path, const QString& target)
{
    return RefusedRouteError(
        QStringLiteral("%1 leads to %2, which is not a track file").arg(path, target));
}

StreamReadError::StreamReadError() : Error(QStringLiteral("Stream read error")) {}

StreamWriteError::StreamWriteError() : Error(QStringLiteral("Stream write error")) {}

OutOfMemoryError::OutOfMemoryError()
    : Error(QStringLiteral("Out of memory while expanding memory stream"))
{}

InvalidFloatOperation::InvalidFloatOperation()
    : Error(QStringLiteral("Invalid floating point operation"))
{}

} // namespace platform
