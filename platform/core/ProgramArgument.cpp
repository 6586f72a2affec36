#include "ProgramArgument.h"

#include <QFile>
#include <utility>

namespace platform {

TArgument::TArgument(const QByteArray& given)
    : bytes_(given), text_(QFile::decodeName(given)), exact_(QFile::encodeName(text_) == bytes_)
{}

TArgument::TArgument(const QString& given)
    : bytes_(QFile::encodeName(given)), text_(given), exact_(true)
{}

TArgument::TArgument(QByteArray bytes, QString text, bool exact)
    : bytes_(std::move(bytes)), text_(std::move(text)), exact_(exact)
{}

TArgument TArgument::Value() const
{
    // '=' is one byte and one character whatever surrounds it, and an
    // option's name before it is plain ASCII.
    QByteArray bytes = bytes_.mid(bytes_.indexOf('=') + 1);
    QString text = text_.mid(text_.indexOf(u'=') + 1);
    const bool exact = exact_ || QFile::encodeName(text) == bytes;
    return {std::move(bytes), std::move(text), exact};
}

} // namespace platform
