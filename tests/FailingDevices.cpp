/*
 * Devices that break off at a chosen byte. Both first hand over a shortened piece up to the limit
 * and report -1 on the call after it, so a caller meets a short transfer before the error.
 */
#include "FailingDevices.h"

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
    // With failAt 10, a 16-byte read at 0 yields 10 bytes and the next returns -1. If the bytes
    // end before failAt, a read at their end yields 0.
    const qint64 n = std::min({maxSize, failAt_ - at, bytes_.size() - at});
    std::memcpy(data, bytes_.constData() + at, static_cast<std::size_t>(n));
    return n;
}

FailingWriteDevice::FailingWriteDevice(QIODevice& file, qint64 failAt)
    : file_(file), failAt_(failAt)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

FailingWriteDevice::FailingWriteDevice(QIODevice& file, std::function<void()> meanwhile)
    : file_(file), failAt_(std::numeric_limits<qint64>::max()), meanwhile_(std::move(meanwhile))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FailingWriteDevice::writeData(const char* data, qint64 size)
{
    if (written_ == 0 && meanwhile_)
        meanwhile_();
    if (written_ >= failAt_)
        return -1;
    const qint64 n = file_.write(data, std::min(size, failAt_ - written_));
    // A failed write returns -1 and must not lower the count.
    written_ += std::max<qint64>(n, 0);
    return n;
}

} // namespace fixture
