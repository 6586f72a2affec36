#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>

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

// A real save file whose save fails on demand: its writes stop after
// `failAt` bytes, or its commit is refused because a folder has taken the
// target's place while it was being written.
class FailingSaveFile : public QSaveFile
{
public:
    enum class Failure
    {
        Write,
        Commit
    };

    FailingSaveFile(const QString& name, Failure failure, qint64 failAt = 0);

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    const Failure failure_;
    const qint64 failAt_;
    qint64 written_ = 0;
};

} // namespace fixture
