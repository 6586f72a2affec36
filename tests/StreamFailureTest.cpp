// The stream's failure paths, made to happen by a device that fails on
// demand and by a disk that fills.
#include "DiskWrites.h"
#include "MemoryStream.h"
#include "PlatformErrors.h"
#include "QtPrinters.h"
#include "TrackFixture.h"

#include <QDir>
#include <QIODevice>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Serves the bytes it holds, but a read past `failAt` bytes fails as a broken
// disk or a vanished network share would.
class FailingReadDevice : public QIODevice
{
public:
    // For the reads to add up, `failAt` must not exceed the number of bytes held; the tests here
    // pass at most the size itself.
    FailingReadDevice(QByteArray bytes, qint64 failAt) : bytes_(std::move(bytes)), failAt_(failAt)
    {}

    // A sequential QIODevice reports pos() as 0, and readData relies on pos() to know where it is.
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        // Tested before the copy, so a read that starts at the failure point gets an error, while
        // one that starts earlier is cut short there. With failAt 1500 and 3000 bytes, a request
        // for 3000 at position 0 yields 1500 bytes and the next read yields -1.
        if (at >= failAt_)
            return -1;
        const qint64 n = std::min({maxSize, failAt_ - at, bytes_.size() - at});
        std::memcpy(data, bytes_.constData() + at, static_cast<std::size_t>(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    const qint64 failAt_;
};

using fixture::DiskWrites;
using fixture::MessageOf;
using platform::TMemoryStream;

// The result is a deep copy, so it stays valid when the stream changes later.
QByteArray Contents(const TMemoryStream& stream)
{
    const auto bytes = stream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

TMemoryStream StreamOf(const QByteArray& bytes)
{
    TMemoryStream stream;
    stream.Write(bytes.constData(), bytes.size());
    return stream;
}

QStringList Entries(const QString& path)
{
    // Hidden and System are asked for so that a temporary file with a leading dot or of a special
    // type is listed too.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

TEST(StreamFailureTest, ReadErrorLeavesTheImageAsItWas)
{
    const QByteArray file = fixture::RandomBytes(3000, 31);
    const QByteArray before = fixture::RandomBytes(40, 32);
    for (const qint64 failAt : {0, 1, 1500, 2999}) {
        SCOPED_TRACE(failAt);
        TMemoryStream stream = StreamOf(before);
        // Neither the start nor the end of the 40 bytes, so a failed load that moved the position
        // either way would show.
        stream.SetPosition(7);
        FailingReadDevice device(file, failAt);
        // Unbuffered sends reads straight to readData rather than through QIODevice's own
        // read-ahead buffer.
        ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(MessageOf<platform::StreamReadError>([&] { stream.LoadFromDevice(device); }),
                  QStringLiteral("Stream read error"));
        EXPECT_SAME_BYTES(before, Contents(stream));
        EXPECT_EQ(stream.Position(), 7);
    }
    // The same device that does not fail gives the whole file.
    TMemoryStream stream = StreamOf(before);
    FailingReadDevice device(file, file.size());
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    stream.LoadFromDevice(device);
    EXPECT_SAME_BYTES(file, Contents(stream));
    // Unlike a failed load, a successful one moves the position from wherever it was to the start.
    EXPECT_EQ(stream.Position(), 0);
}

class StreamSaveFailureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fixture::WriteFile(target, old);
    }

    // Must stay declared before `target`, whose initializer uses it: members are initialized in
    // order of declaration. Its destructor removes the folder with what the test left in it.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("loop.rcd"));
    const QByteArray old = fixture::RandomBytes(4000, 33);
    static constexpr qint64 ImageSize = qint64{100} * 1024;
    TMemoryStream stream = StreamOf(fixture::RandomBytes(ImageSize, 34));
};

TEST_F(StreamSaveFailureTest, WriteErrorKeepsTheOldFileAndLeavesNoTemporary)
{
    // Fails at byte 0, 1, 51200 and 102399 of 102400. The last two lie beyond the 4000 bytes of
    // the old file. The stream is shared by the rounds, so each one also saves again after a
    // failed save.
    for (const qint64 failAt : {qint64{0}, qint64{1}, ImageSize / 2, ImageSize - 1}) {
        SCOPED_TRACE(failAt);
        const DiskWrites full(failAt);
        EXPECT_EQ(MessageOf<platform::StreamWriteError>([&] { stream.SaveToFile(target); }),
                  QStringLiteral("Stream write error"));
        EXPECT_SAME_BYTES(old, fixture::ReadFile(target));
        EXPECT_EQ(Entries(dir.path()), QStringList({"loop.rcd"}));
    }
}

} // namespace
