/*
 * Checks the conversions between a colour of three floats and a packed integer with red in the low
 * byte, green in the next and blue in the third. A table of named cases drives one parameterised
 * test of rounding and clamping, while NaN has its own test because it must raise an error instead
 * of giving a colour. The way back is checked on chosen values, then both conversions are chained
 * over the whole 24-bit range. The tests share no mutable state, so their order does not matter.
 */
#include "TrackColor.h"

#include "PlatformErrors.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct ToColorCase
{
    // Also becomes part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* Name;
    TTrackColor Track;
    TColor Expected;
};

// GoogleTest finds this by argument-dependent lookup; otherwise a failure would print the struct
// as raw bytes.
void PrintTo(const ToColorCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TrackColorToColorTest : public testing::TestWithParam<ToColorCase>
{};

TEST_P(TrackColorToColorTest, Converts)
{
    EXPECT_EQ(TrackColorToColor(GetParam().Track), GetParam().Expected);
}

// In "Fifths", 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153, or 0x33, 0x66 and 0x99, packed
// with blue on top as 0x996633.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackColorToColorTest,
    // 0.5 is the only float whose product with 255 is a tie (127.5), and 128
    // is both the even and the away-from-zero neighbour: no component tells
    // ties-to-even from ties-away, so this row only rules out rounding the
    // tie down (truncation gives 127).
    testing::Values(ToColorCase{"Black", {0.0f, 0.0f, 0.0f}, 0x000000},
                    ToColorCase{"HalfGreenTieRoundsUp", {1.0f, 0.5f, 0.0f}, 0x0080FF},
                    ToColorCase{"PureBlue", {0.0f, 0.0f, 1.0f}, 0xFF0000},
                    ToColorCase{"White", {1.0f, 1.0f, 1.0f}, 0xFFFFFF},
                    ToColorCase{"Fifths", {0.2f, 0.4f, 0.6f}, 0x996633},
                    ToColorCase{"JustBelowHalfRoundsDown", {0.498f, 0.0f, 0.0f}, 0x00007F},
                    ToColorCase{"AboveOneClamps", {2.0f, 0.0f, 0.0f}, 0x0000FF},
                    ToColorCase{"AboveOneClampsGreen", {0.0f, 1.0001f, 0.0f}, 0x00FF00},
                    ToColorCase{"BelowZeroClamps", {-0.1f, 0.0f, 0.0f}, 0x000000},
                    ToColorCase{"NegativeZero", {-0.0f, -0.0f, -0.0f}, 0x000000},
                    ToColorCase{"InfinitiesClamp", {Inf, -Inf, Inf}, 0xFF00FF},
                    ToColorCase{"HugeClamps", {3.0e38f, -3.0e38f, 0.0f}, 0x0000FF}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(TrackColorToColorTest, NaNInAnyComponentRaises)
{
    for (const TTrackColor color : {TTrackColor{NaN, 0, 0}, TTrackColor{0, NaN, 0},
                                    TTrackColor{0, 0, NaN}, TTrackColor{1.0f, 1.0f, -NaN}}) {
        try {
            TrackColorToColor(color);
            ADD_FAILURE() << "no error";
        } catch (const platform::InvalidFloatOperation& error) {
            EXPECT_EQ(error.Message(), "Invalid floating point operation");
        }
    }
}

TEST(ColorToTrackColorTest, DividesEachByteBy255AndIgnoresTopByte)
{
    // Read from the top, the bytes are 0xAB, which is ignored, then blue 0x80, green 0xFF and red
    // 0x00.
    const TTrackColor color = ColorToTrackColor(static_cast<TColor>(0xAB80FF00u));
    EXPECT_EQ(color.Red, 0.0f);
    EXPECT_EQ(color.Green, static_cast<float>(255.0 / 255.0));
    EXPECT_EQ(color.Blue, static_cast<float>(128.0 / 255.0));

    // All bits of -1 are set, so each component is 255/255.
    const TTrackColor negative = ColorToTrackColor(-1);
    EXPECT_EQ(negative.Red, 1.0f);
    EXPECT_EQ(negative.Green, 1.0f);
    EXPECT_EQ(negative.Blue, 1.0f);
}

TEST(ColorRoundTripTest, EveryScreenColourComesBackUnchanged)
{
    int failures = 0;
    for (TColor color = 0; color < (1 << 24); ++color) {
        // The counter goes up only on a mismatch and keeps counting after the fifth, so the output
        // stays short but the final check sees the full total.
        if (TrackColorToColor(ColorToTrackColor(color)) != color && ++failures <= 5)
            ADD_FAILURE() << "colour " << std::hex << color;
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
