#include "ExtendedLengthPath.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A path of exactly `length` characters on drive C:, one folder deep.
std::string DrivePathOfLength(std::size_t length)
{
    return R"(C:\)" + std::string(length - 9, 'x') + R"(\t.rcd)";
}

TEST(ExtendedLengthPathTest, FullPathsTakeTheExtendedFormAndOthersStay)
{
    const std::string at259 = DrivePathOfLength(259);
    const std::string at260 = DrivePathOfLength(260);
    ASSERT_EQ(at259.size(), 259u);
    ASSERT_EQ(at260.size(), 260u);
    const struct
    {
        std::string Path;
        std::string Expected;
    } cases[] = {
        {R"(C:\Coasters\loop.rcd)", R"(\\?\C:\Coasters\loop.rcd)"},
        {"e:/UC3D/coasters/Big Dipper.rcd", R"(\\?\e:\UC3D\coasters\Big Dipper.rcd)"},
        {R"(\\server\share\t.rcd)", R"(\\?\UNC\server\share\t.rcd)"},
        {"//server/share/t.rcd", R"(\\?\UNC\server\share\t.rcd)"},
        // Under the limit and at it alike: one form, whatever the length.
        {at259, R"(\\?\)" + at259},
        {at260, R"(\\?\)" + at260},
        // Already extended, taken as it stands; the device namespace too.
        {R"(\\?\C:\Coasters\loop.rcd)", R"(\\?\C:\Coasters\loop.rcd)"},
        {R"(\\?\UNC\server\share\t.rcd)", R"(\\?\UNC\server\share\t.rcd)"},
        {R"(\\?\C:\a/b.rcd)", R"(\\?\C:\a/b.rcd)"},
        {R"(\\.\pipe\tracks)", R"(\\.\pipe\tracks)"},
        {"//./NUL", R"(\\.\NUL)"},
        // Not full: left to the system, which resolves them.
        {R"(Coasters\loop.rcd)", R"(Coasters\loop.rcd)"},
        {"loop.rcd", "loop.rcd"},
        {"C:loop.rcd", "C:loop.rcd"},
        {R"(\Coasters\loop.rcd)", R"(\Coasters\loop.rcd)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(platform::ExtendedLengthPath(QString::fromStdString(c.Path)).toStdString(),
                  c.Expected);
    }
}

} // namespace
