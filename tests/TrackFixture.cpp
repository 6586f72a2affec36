/*
 * Builds pseudo-random track images for the tests, carries them to and from disk and compares them
 * byte by byte. TrackImage fills a buffer through RandomBytes and lays ColorBlock's 36 bytes over
 * its end. The same size and seed give the same bytes, so a failing test can be run again on the
 * same image.
 */
#include "TrackFixture.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <random>

namespace fixture {

QByteArray RandomBytes(std::int64_t size, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(engine() & 0xFFu);
    return bytes;
}

QByteArray Image(const TrackDocument& document)
{
    const auto bytes = document.TrackStream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

QByteArray ColorBlock(const std::array<TTrackColor, 3>& block)
{
    QByteArray bytes;
    for (const TTrackColor& color : block) {
        for (const float component : {color.Red, color.Green, color.Blue}) {
            // Works on the bits, so the result does not depend on the host's byte order: 0.5f is
            // 0x3F000000 and becomes 00 00 00 3F.
            const auto bits = std::bit_cast<std::uint32_t>(component);
            for (int i = 0; i < 4; ++i)
                bytes.append(static_cast<char>((bits >> (8 * i)) & 0xFFu));
        }
    }
    return bytes;
}

QByteArray TrackImage(std::int64_t size, std::uint32_t seed,
                      const std::array<TTrackColor, 3>& block)
{
    QByteArray image = RandomBytes(size, seed);
    // A shorter image stays wholly random and has no block.
    if (size >= 36)
        image.replace(size - 36, 36, ColorBlock(block));
    return image;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion returns from this function alone; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

testing::AssertionResult SameBytes(const char* leftText, const char* rightText,
                                   const QByteArray& left, const QByteArray& right)
{
    if (left == right)
        return testing::AssertionSuccess();
    const auto common = std::min(left.size(), right.size());
    qsizetype at = 0;
    while (at < common && left[at] == right[at])
        ++at;
    // A difference at offset 20 shows bytes 12 to 27; one at offset 3 shows them from 0.
    const qsizetype from = std::max<qsizetype>(0, at - 8);
    auto around = [from](const QByteArray& bytes) {
        return bytes.mid(from, 16).toHex(' ').toStdString();
    };
    return testing::AssertionFailure()
           << leftText << " and " << rightText << " differ first at offset " << at << " (sizes "
           << left.size() << " and " << right.size() << ")\n"
           << "  bytes from offset " << from << ":\n"
           << "    " << leftText << ": " << around(left) << "\n"
           << "    " << rightText << ": " << around(right);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace fixture
