#pragma once

#include <QByteArray>
#include <QIODevice>
#include <functional>
#include <limits>

namespace fixture {

// Serves the bytes it holds, but a read past `failAt` bytes fails as a broken
// disk or a vanished network share would.
class FailingReadDevice : public QIODevice
{
public:
    FailingReadDevice(QByteArray bytes, qint64 failAt);

    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    const qint64 failAt_;
};

// Passes writes on to the new file's own device, but stops after `failAt`
// bytes as a full disk would; or, before its first write, runs `meanwhile`
// (another program putting something in the target's place, say) and then
// passes everything on.
class FailingWriteDevice : public QIODevice
{
public:
    FailingWriteDevice(QIODevice& file, qint64 failAt);
    FailingWriteDevice(QIODevice& file, std::function<void()> meanwhile);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QIODevice& file_;
    const qint64 failAt_;
    std::function<void()> meanwhile_;
    qint64 written_ = 0;
};

} // namespace fixture
