/*
 * Checks how ReadColorBlock and WriteColorBlock carry three colours between the last 36 bytes of a
 * track image and a TrackDocument. A read goes from the bytes to float records (RailRGB and its
 * siblings) and from those to packed colours (RailColor and its siblings); a write starts from the
 * packed colours and refreshes records and bytes. The tests load an image through DocumentOf,
 * read, perhaps edit a packed colour, write, and compare bytes. The records outlive a replaced
 * TrackStream, and the short-image and NaN tests depend on that.
 */
#include "PlatformErrors.h"
#include "QtPrinters.h"
#include "TrackDocument.h"
#include "TrackFixture.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

const std::array<TTrackColor, 3> SampleBlock = {TTrackColor{1.0f, 0.5f, 0.0f},  // rail
                                                TTrackColor{0.0f, 0.0f, 1.0f},  // spine
                                                TTrackColor{0.2f, 0.4f, 0.6f}}; // support

TrackDocument DocumentOf(const QByteArray& image)
{
    TrackDocument document;
    document.TrackStream.Write(image.constData(), image.size());
    return document;
}

class ColorBlockSizeTest : public testing::TestWithParam<int>
{};

TEST_P(ColorBlockSizeTest, WriteKeepsEverythingBeforeTheBlockAndTheSize)
{
    const int size = GetParam();
    const QByteArray original = fixture::TrackImage(size, 7u + size, SampleBlock);
    TrackDocument document = DocumentOf(original);
    ReadColorBlock(document);
    document.RailColor = 0x123456;
    WriteColorBlock(document);

    const QByteArray saved = fixture::Image(document);
    ASSERT_EQ(saved.size(), original.size());
    // An image too short for a block must survive whole, otherwise everything in front of the
    // block must: size 35 keeps 35 bytes, 36 keeps 0, 37 keeps 1 and 40963 keeps 40927.
    const int kept = size >= ColorBlockSize ? size - ColorBlockSize : size;
    EXPECT_SAME_BYTES(saved.left(kept), original.left(kept));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ColorBlockSizeTest,
                         testing::Values(0, 20, 35, 36, 37, 40 * 1024 + 3));

// The file format written out by hand, independent of the code that encodes
// it: rail, spine, support, each red, green, blue as little-endian float32.
TEST(ColorBlockTest, LiteralBytesReadAndWriteAsTheFormatSays)
{
    const QByteArray before = QByteArray::fromHex("00ff10ef7e5a");
    const QByteArray block = QByteArray::fromHex("0000803f 0000003f 00000000"   // rail 1, 0.5, 0
                                                 "00000000 00000000 0000803f"   // spine 0, 0, 1
                                                 "cdcc4c3e cdcccc3e 9a99193f"); // support .2 .4 .6
    ASSERT_EQ(block.size(), ColorBlockSize);
    EXPECT_SAME_BYTES(block, fixture::ColorBlock(SampleBlock));

    TrackDocument document = DocumentOf(before + block);
    ReadColorBlock(document);
    EXPECT_EQ(document.RailColor, 0x0080FF);
    EXPECT_EQ(document.SpineColor, 0xFF0000);
    EXPECT_EQ(document.SupportColor, 0x996633);

    // Green 0x80 is 128/255; a black support is all zeros.
    document.SupportColor = 0x000000;
    WriteColorBlock(document);
    EXPECT_SAME_BYTES(before + QByteArray::fromHex("0000803f 8180003f 00000000"
                                                   "00000000 00000000 0000803f"
                                                   "00000000 00000000 00000000"),
                      fixture::Image(document));
}

TEST(ColorBlockTest, ReadsRailSpineSupportFromTheEnd)
{
    TrackDocument document = DocumentOf(fixture::TrackImage(1000, 1, SampleBlock));
    ReadColorBlock(document);
    EXPECT_EQ(document.RailColor, 0x0080FF);
    EXPECT_EQ(document.SpineColor, 0xFF0000);
    EXPECT_EQ(document.SupportColor, 0x996633);
    EXPECT_EQ(document.RailRGB.Green, 0.5f);
}

TEST(ColorBlockTest, ExactBlockFileIsReadAndRewrittenWhole)
{
    TrackDocument document = DocumentOf(fixture::ColorBlock(SampleBlock));
    ReadColorBlock(document);
    document.SpineColor = 0x00FF00;
    WriteColorBlock(document);
    // Rail and support were not edited, yet they too are encoded again from their packed colours.
    // Rail green is therefore expected as 128/255 and no longer as the 0.5 that was read.
    const std::array<TTrackColor, 3> expected = {
        ColorToTrackColor(0x0080FF), ColorToTrackColor(0x00FF00), ColorToTrackColor(0x996633)};
    EXPECT_SAME_BYTES(fixture::Image(document), fixture::ColorBlock(expected));
}

TEST(ColorBlockTest, UntouchedHalfIsSavedAsTheNearestStep)
{
    TrackDocument document = DocumentOf(fixture::TrackImage(100, 2, SampleBlock));
    ReadColorBlock(document);
    WriteColorBlock(document);
    // The write also replaces the record: after the read it held the exact 0.5, now it holds the
    // value that went into the file.
    EXPECT_EQ(document.RailRGB.Green, static_cast<float>(128.0 / 255.0));
    // Bytes 4 to 7 of the block are the second float of the first colour, rail green.
    EXPECT_SAME_BYTES(fixture::Image(document).right(36).mid(4, 4),
                      fixture::ColorBlock({document.RailRGB}).mid(4, 4));
}

TEST(ColorBlockTest, OutOfRangeComponentsSaveClamped)
{
    TrackDocument document = DocumentOf(fixture::TrackImage(
        64, 3, {TTrackColor{-0.1f, 0.0f, 0.0f}, TTrackColor{2.0f, 0.0f, 0.0f}, TTrackColor{}}));
    // Clamping happens in the conversion to packed colours: -0.1 becomes 0 and 2.0 becomes 255
    // (0xFF) without an exception, unlike NaN. The write then encodes 0 and 1.0 from those.
    ReadColorBlock(document);
    EXPECT_EQ(document.RailColor, 0);
    EXPECT_EQ(document.SpineColor, 0x0000FF);
    WriteColorBlock(document);
    const std::array<TTrackColor, 3> expected = {TTrackColor{0, 0, 0}, TTrackColor{1.0f, 0, 0},
                                                 TTrackColor{0, 0, 0}};
    EXPECT_SAME_BYTES(fixture::Image(document).right(36), fixture::ColorBlock(expected));
}

TEST(ColorBlockTest, ShortImageKeepsRecordsAndWritesNothing)
{
    // The records hold what the previous file gave; a short file changes none.
    TrackDocument document = DocumentOf(fixture::TrackImage(80, 4, SampleBlock));
    ReadColorBlock(document);
    const QByteArray shortImage = fixture::RandomBytes(20, 5);
    document.TrackStream = platform::TMemoryStream();
    document.TrackStream.Write(shortImage.constData(), shortImage.size());
    // No record converts to 0x111111, so the old colours coming back below shows that the read
    // converted the records again and did not just leave the packed colours alone.
    document.RailColor = document.SpineColor = document.SupportColor = 0x111111;

    ReadColorBlock(document);
    EXPECT_EQ(document.RailColor, 0x0080FF);
    EXPECT_EQ(document.SpineColor, 0xFF0000);
    EXPECT_EQ(document.SupportColor, 0x996633);
    WriteColorBlock(document);
    EXPECT_SAME_BYTES(fixture::Image(document), shortImage);
}

TEST(ColorBlockTest, FreshDocumentWithShortImageShowsBlack)
{
    TrackDocument document = DocumentOf(fixture::RandomBytes(20, 6));
    document.RailColor = 0x123456;
    // The records of a new document are zero. The read converts them even though 20 bytes hold no
    // block, so the 0x123456 set above gives way to black.
    ReadColorBlock(document);
    EXPECT_EQ(document.RailColor, 0);
    EXPECT_EQ(document.SpineColor, 0);
    EXPECT_EQ(document.SupportColor, 0);
}

// A NaN component throws while the packed colours are being set, so the colours converted before
// it are already new and the rest are still old. With NaN in support, spine has become 0x0000FF
// while support and rail stay 0x010203; with NaN in rail, the last one, both others have changed.
TEST(ColorBlockTest, NaNStopsConversionInSpineSupportRailOrder)
{
    struct Case
    {
        const char* Name;
        std::array<TTrackColor, 3> Block;
        TColor Rail, Spine, Support;
    };
    const TTrackColor nan{NaN, 0, 0};
    const TTrackColor red{1, 0, 0};
    const TColor old = 0x010203;
    const Case cases[] = {
        {"spine", {red, nan, red}, old, old, old},
        {"support", {red, red, nan}, old, 0x0000FF, old},
        {"rail", {nan, red, red}, old, 0x0000FF, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TrackDocument document = DocumentOf(fixture::TrackImage(50, 8, c.Block));
        document.RailColor = document.SpineColor = document.SupportColor = old;
        // 0.5 differs from the red component of both colours used in the blocks, so a record
        // overwritten before the exception would show up in the comparison below.
        document.RailRGB = document.SpineRGB = document.SupportRGB = TTrackColor{0.5f, 0, 0};
        EXPECT_THROW(ReadColorBlock(document), platform::InvalidFloatOperation);
        EXPECT_EQ(document.RailColor, c.Rail);
        EXPECT_EQ(document.SpineColor, c.Spine);
        EXPECT_EQ(document.SupportColor, c.Support);
        // The records are those from before the failed read, NaN nowhere.
        const TTrackColor half{0.5f, 0, 0};
        EXPECT_SAME_BYTES(
            fixture::ColorBlock({document.RailRGB, document.SpineRGB, document.SupportRGB}),
            fixture::ColorBlock({half, half, half}));
    }
}

TEST(ColorBlockTest, ShortImageAfterAFailedReadConvertsTheEarlierRecords)
{
    TrackDocument document = DocumentOf(fixture::TrackImage(90, 9, SampleBlock));
    ReadColorBlock(document);
    document.TrackStream = platform::TMemoryStream();
    const QByteArray broken =
        fixture::TrackImage(60, 10, {TTrackColor{NaN, 0, 0}, SampleBlock[1], SampleBlock[2]});
    document.TrackStream.Write(broken.constData(), broken.size());
    EXPECT_THROW(ReadColorBlock(document), platform::InvalidFloatOperation);

    document.TrackStream = platform::TMemoryStream();
    // One byte less than a block, so this read has to fall back on the records. They must still be
    // those of the first file: had the failed read stored its NaN, this read would throw as well.
    const QByteArray shortImage = fixture::RandomBytes(35, 11);
    document.TrackStream.Write(shortImage.constData(), shortImage.size());
    EXPECT_NO_THROW(ReadColorBlock(document));
    EXPECT_EQ(document.RailColor, 0x0080FF);
    EXPECT_EQ(document.SpineColor, 0xFF0000);
    EXPECT_EQ(document.SupportColor, 0x996633);
}

} // namespace
