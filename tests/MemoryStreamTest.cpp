/*
 * Checks TMemoryStream as a growing byte image with a freely settable position, and as a record of
 * the file it was loaded from. StreamOf fills a stream and leaves its position behind the text, so
 * tests set the position before they read or overwrite. Contents takes the whole image whatever
 * the position is.
 */
#include "MemoryStream.h"

#include <QBuffer>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

using platform::TMemoryStream;

TMemoryStream StreamOf(const char* text)
{
    TMemoryStream stream;
    stream.Write(text, static_cast<std::int64_t>(std::strlen(text)));
    return stream;
}

std::string Contents(const TMemoryStream& stream)
{
    const auto bytes = stream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(MemoryStreamTest, ReadCopiesWhatIsLeftAndAdvances)
{
    TMemoryStream stream = StreamOf("abcdef");
    stream.SetPosition(4);
    std::array<char, 8> buffer{};
    // The filler shows that bytes behind the two that were copied stay untouched.
    buffer.fill('#');
    EXPECT_EQ(stream.Read(buffer.data(), 8), 2);
    EXPECT_EQ(std::string(buffer.data(), 4), "ef##");
    EXPECT_EQ(stream.Position(), 6);
}

// A position outside the image is legal and is kept as set; reading there yields 0. The extreme
// values matter because adding a count to the largest one, or subtracting from the smallest, would
// overflow.
TEST(MemoryStreamTest, ReadOutsideImageCopiesNothing)
{
    TMemoryStream stream = StreamOf("abcdef");
    for (const std::int64_t position :
         {std::int64_t{-1}, std::int64_t{-36}, std::int64_t{6}, std::int64_t{100},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        stream.SetPosition(position);
        std::array<char, 4> buffer{'#', '#', '#', '#'};
        EXPECT_EQ(stream.Read(buffer.data(), 4), 0) << position;
        EXPECT_EQ(std::string(buffer.data(), 4), "####") << position;
        EXPECT_EQ(stream.Position(), position);
    }
}

TEST(MemoryStreamTest, WriteAtNegativePositionWritesNothing)
{
    TMemoryStream stream = StreamOf("abc");
    stream.SetPosition(-2);
    EXPECT_EQ(stream.Write("xyz", 3), 0);
    EXPECT_EQ(Contents(stream), "abc");
    EXPECT_EQ(stream.Position(), -2);
}

TEST(MemoryStreamTest, WriteOverwritesAndGrowsPastTheEnd)
{
    TMemoryStream stream = StreamOf("abcdef");
    stream.SetPosition(2);
    EXPECT_EQ(stream.Write("XY", 2), 2);
    EXPECT_EQ(Contents(stream), "abXYef");
    // Three bytes at 5 in an image of six: the first replaces "f", the other two extend the image
    // to 8.
    stream.SetPosition(5);
    EXPECT_EQ(stream.Write("123", 3), 3);
    EXPECT_EQ(Contents(stream), "abXYe123");
    EXPECT_EQ(stream.Position(), 8);

    // A write beyond the end leaves a zero-filled gap.
    stream.SetPosition(10);
    stream.Write("!", 1);
    // The length is given because the text holds zeros: 8 old bytes, 2 of gap and the "!" make 11.
    EXPECT_EQ(Contents(stream), std::string("abXYe123\0\0!", 11));
}

TEST(MemoryStreamTest, ManySmallWritesKeepEveryByte)
{
    TMemoryStream stream;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        // The running alphabet makes a byte that is lost or moved while the image grows visible in
        // the comparison.
        const char c = static_cast<char>('a' + i % 26);
        stream.Write(&c, 1);
        expected += c;
    }
    EXPECT_EQ(Contents(stream), expected);
}

// What the stream last loaded stays known while the image is written over, so
// that a file on disk can be compared with it.
TEST(MemoryStreamTest, RemembersTheFileItLastLoaded)
{
    const QByteArray file("0123456789abcdef");
    // The buffer is gone when this returns, so a later comparison has to work from what the stream
    // itself kept.
    const auto loaded = [&] {
        TMemoryStream stream;
        QBuffer device;
        device.setData(file);
        device.open(QIODevice::ReadOnly);
        stream.LoadFromDevice(device);
        return stream;
    };
    const auto matches = [](const TMemoryStream& stream, const QByteArray& bytes) {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        return stream.MatchesLastFile(device);
    };
    const struct
    {
        const char* what;
        std::int64_t at;
        const char* written;
        // First changed byte and the one after the last, as a single range: "AB" at 2 and "C" at 9
        // give {2, 10}, including the untouched bytes between. Writing 5 bytes at 14 reaches 19
        // but is cut to the file's 16.
        std::pair<std::int64_t, std::int64_t> changed; // within the file
    } writes[] = {
        {"nothing written", 0, "", {0, 0}},
        {"the end overwritten", 12, "WXYZ", {12, 16}},
        {"two runs overwritten", 2, "AB", {2, 10}},
        {"grown past the end", 14, "+++++", {14, 16}},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        TMemoryStream stream = loaded();
        stream.SetPosition(w.at);
        stream.Write(w.written, static_cast<std::int64_t>(std::strlen(w.written)));
        if (w.at == 2) {
            stream.SetPosition(9);
            stream.Write("C", 1);
        }
        EXPECT_EQ(stream.ChangedSinceLastFile(), w.changed);
        EXPECT_TRUE(matches(stream, file));
        EXPECT_FALSE(matches(stream, file.left(15)));
        EXPECT_FALSE(matches(stream, file + "x"));
        QByteArray other = file;
        // None of the cases writes byte 5; with two runs it lies between them, so a comparison
        // that skipped the whole changed range would miss it.
        other[5] = '#';
        EXPECT_FALSE(matches(stream, other));
    }
    TMemoryStream cleared = loaded();
    cleared.Clear();
    EXPECT_FALSE(matches(cleared, file));
    // A stream that never loaded a file matches nothing, not even an empty one.
    EXPECT_FALSE(matches(TMemoryStream(), QByteArray()));
}

} // namespace
