/*
 * Builds the text of each error once, in its constructor; the base class stores it as a QString
 * and as UTF-8, so the pointer from what() stays good while the error object lives unchanged.
 */
#include "PlatformErrors.h"

#include <utility>

namespace platform {

// The UTF-8 copy is made from message_, not from the moved-out parameter, and so relies on
// message_ being declared before utf8_.
Error::Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

FileOpenError::FileOpenError(const QString& path)
    : Error(QStringLiteral("Cannot open file %1").arg(path))
{}

// Giving both texts to one arg() call keeps a %2 inside the path from being taken for the second
// placeholder.
FileOpenError::FileOpenError(const QString& path, const QString& why)
    : Error(QStringLiteral("Cannot open file %1: %2").arg(path, why)), why_(why)
{}

FileCreateError::FileCreateError(const QString& path)
    : Error(QStringLiteral("Cannot create file %1").arg(path))
{}

FileCreateError::FileCreateError(const QString& path, const QString& why)
    : Error(QStringLiteral("Cannot create file %1: %2").arg(path, why)), why_(why)
{}

FileChangedError::FileChangedError(const QString& path)
    : Error(QStringLiteral("%1 has changed since it was opened").arg(path))
{}

// The base is built first, so now.Target is read before now is moved into now_.
PlaceChangedError::PlaceChangedError(const QString& path, FileRoute now, bool sameText)
    : Error(sameText ? QStringLiteral("%1 is now in another folder at the same path").arg(path)
                     : QStringLiteral("%1 now leads to %2").arg(path, now.Target)),
      now_(std::move(now)), sameText_(sameText)
{}

StreamReadError::StreamReadError() : Error(QStringLiteral("Stream read error")) {}

StreamWriteError::StreamWriteError() : Error(QStringLiteral("Stream write error")) {}

OutOfMemoryError::OutOfMemoryError()
    : Error(QStringLiteral("Out of memory while expanding memory stream"))
{}

InvalidFloatOperation::InvalidFloatOperation()
    : Error(QStringLiteral("Invalid floating point operation"))
{}

} // namespace platform
