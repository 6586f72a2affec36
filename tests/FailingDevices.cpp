#include "FailingDevices.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace fixture {

FailingReadDevice::FailingReadDevice(QByteArray bytes, qint64 failAt)
    : bytes_(std::move(bytes)), failAt_(failAt)
{}

qint64 FailingReadDevice::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    if (at >= failAt_)
        return -1;
    const qint64 n = std::min({maxSize, failAt_ - at, bytes_.size() - at});
    std::memcpy(data, bytes_.constData() + at, static_cast<std::size_t>(n));
    return n;
}

FailingSaveFile::FailingSaveFile(const QString& name, Failure failure, qint64 failAt)
    : QSaveFile(name), failure_(failure), failAt_(failAt)
{}

qint64 FailingSaveFile::writeData(const char* data, qint64 size)
{
    if (failure_ == Failure::Commit) {
        if (written_ == 0) {
            QFile::remove(fileName());
            QDir().mkpath(fileName() + QStringLiteral("/taken"));
        }
        written_ += size;
        return QSaveFile::writeData(data, size);
    }
    if (written_ >= failAt_)
        return -1;
    const qint64 n = QSaveFile::writeData(data, std::min(size, failAt_ - written_));
    written_ += std::max<qint64>(n, 0);
    return n;
}

} // namespace fixture
