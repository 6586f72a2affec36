/*
 * Holds an argument as bytes and as text, with exact_ telling whether the text encodes back to
 * those bytes.
 */
#include "CommandLineArgument.h"

#include <QFile>

namespace platform {

TArgument::TArgument(const QByteArray& given)
    : bytes_(given), text_(QFile::decodeName(given)), exact_(QFile::encodeName(text_) == bytes_)
{}

TArgument::TArgument(const QString& given)
    : bytes_(QFile::encodeName(given)), text_(given), exact_(true)
{}

} // namespace platform
