/*
 * Checks two string functions behind the file dialogs against tables of inputs and expected
 * results, without opening a window.
 */
#include "FileDialogs.h"

#include <gtest/gtest.h>

namespace {

// "Images (*.png  *.jpg)" gives two patterns and no empty one between the two spaces. In "Tracks
// (old) (*.rcd)" only the final brackets count.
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

// With "good" typed and good.rcd returned, the dialog must have added ".rcd", so it is removed.
// With "loop" typed, loop2.rcd stays, since taking off ".rcd" leaves "loop2".
TEST(FileDialogsTest, ExtensionTheDialogAddedIsTakenOff)
{
    const struct
    {
        const char* returned;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {R"(C:\t\loop.txt.rcd)", "loop.txt", R"(C:\t\loop.txt)"},
        {R"(C:\t\loop.txt.rcd)", R"(C:\t\loop.txt)", R"(C:\t\loop.txt)"},
        {R"(C:\t\good.rcd)", "good", R"(C:\t\good)"},
        {R"(C:\t\loop.txt.rcd)", "loop.txt.rcd", R"(C:\t\loop.txt.rcd)"},
        {R"(C:\t\loop.rcd)", "other", R"(C:\t\loop.rcd)"},
        {R"(C:\t\loop.rcd)", "", R"(C:\t\loop.rcd)"},
        // Only a whole extension counts as added.
        {R"(C:\t\loop2.rcd)", "loop", R"(C:\t\loop2.rcd)"},
    };
    // The path syntax is passed in, so the backslash paths are split the same way on every
    // platform.
    for (const auto& c : cases)
        EXPECT_EQ(platform::WithoutAddedExtension(QString::fromLatin1(c.returned),
                                                  QString::fromLatin1(c.typed),
                                                  platform::PathSyntax::Windows),
                  QString::fromLatin1(c.chosen))
            << c.returned << " typed " << c.typed;
}

} // namespace
