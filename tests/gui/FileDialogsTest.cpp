#include "FileDialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogsTest, FilterPatternsAreWhatTheSystemDialogFilters)
{
    const struct
    {
        const char* filter;
        QStringList patterns;
    } cases[] = {
        {"Ultra Coaster 3D track files (*.rcd)", {"*.rcd"}},
        {"All Files (*.*)", {"*.*"}},
        {"Images (*.png  *.jpg)", {"*.png", "*.jpg"}},
        {"Tracks (old) (*.rcd)", {"*.rcd"}},
        {"*.rcd *.bak", {"*.rcd", "*.bak"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FilterPatterns(QString::fromLatin1(c.filter)), c.patterns) << c.filter;
}

} // namespace
