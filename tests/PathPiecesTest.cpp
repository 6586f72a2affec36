/*
 * Checks how a path is split into directory, file name and extension, and whether the extension
 * marks a track. The syntax is a parameter, so the Windows and the Posix tables both run on every
 * host; one test at the end covers the default. Directory and name together give back the path,
 * since the directory keeps its last separator.
 */
#include "PathPieces.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using platform::PathSyntax;

struct PathCase
{
    const char* Path;
    PathSyntax Syntax;
    const char* Directory;
    const char* Name;
    const char* Extension;
    bool IsTrack;
};

// Found by googletest through the namespace of PathCase. Without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << '"' << c.Path << '"';
}

class PathPiecesTest : public testing::TestWithParam<PathCase>
{};

TEST_P(PathPiecesTest, SplitsPath)
{
    const PathCase& c = GetParam();
    const QString path = QString::fromUtf8(c.Path);
    EXPECT_EQ(platform::DirectoryPart(path, c.Syntax), QString::fromUtf8(c.Directory));
    EXPECT_EQ(platform::FileNamePart(path, c.Syntax), QString::fromUtf8(c.Name));
    EXPECT_EQ(platform::ExtensionPart(path, c.Syntax), QString::fromUtf8(c.Extension));
    EXPECT_EQ(platform::HasTrackExtension(path, c.Syntax), c.IsTrack);
}

constexpr auto Win = PathSyntax::Windows;
constexpr auto Posix = PathSyntax::Posix;

// A backslash or the drive's colon ends the directory. The extension runs from the last dot of the
// name, dot included, so the dot in "my.coasters" does not count and "loop." has the extension
// ".".
INSTANTIATE_TEST_SUITE_P(
    Windows, PathPiecesTest,
    testing::Values(
        PathCase{R"(C:\Coasters\loop.rcd)", Win, R"(C:\Coasters\)", "loop.rcd", ".rcd", true},
        PathCase{"C:loop.rcd", Win, "C:", "loop.rcd", ".rcd", true},
        PathCase{R"(\\server\share\t.rcd)", Win, R"(\\server\share\)", "t.rcd", ".rcd", true},
        PathCase{R"(E:\UC3D\coasters\Big Dipper.rcd)", Win, R"(E:\UC3D\coasters\)",
                 "Big Dipper.rcd", ".rcd", true},
        PathCase{R"(C:\Coasters\loop.)", Win, R"(C:\Coasters\)", "loop.", ".", false},
        PathCase{"track.rcd.bak", Win, "", "track.rcd.bak", ".bak", false},
        PathCase{R"(C:\Coasters\track)", Win, R"(C:\Coasters\)", "track", "", false},
        PathCase{"TRACK.Rcd", Win, "", "TRACK.Rcd", ".Rcd", true},
        PathCase{R"(C:\my.coasters\track)", Win, R"(C:\my.coasters\)", "track", "", false},
        // Forward slashes are not separators in this syntax.
        PathCase{"C:/a.b/track", Win, "C:", "/a.b/track", ".b/track", false}));

// Here the backslash and colon are ordinary characters, so a Windows path is one long name. A name
// such as ".rcd" is all extension and still counts as a track.
INSTANTIATE_TEST_SUITE_P(
    Posix, PathPiecesTest,
    testing::Values(PathCase{"/home/p/loop.rcd", Posix, "/home/p/", "loop.rcd", ".rcd", true},
                    PathCase{"/home/p.q/track", Posix, "/home/p.q/", "track", "", false},
                    PathCase{"/home/p/.rcd", Posix, "/home/p/", ".rcd", ".rcd", true},
                    PathCase{R"(C:\Coasters\loop.RCD)", Posix, "", R"(C:\Coasters\loop.RCD)",
                             ".RCD", true},
                    PathCase{"loop.", Posix, "", "loop.", ".", false},
                    PathCase{"", Posix, "", "", "", false}));

TEST(ExtensionCheckTest, UpperCasesOnlyAsciiLetters)
{
    EXPECT_EQ(platform::UpperCaseAscii(QStringLiteral("abz.éß-ı")), QStringLiteral("ABZ.éß-ı"));
    // Letters that a locale-aware upper-casing would map onto R, C or D must not pass.
    EXPECT_FALSE(platform::HasTrackExtension(QStringLiteral("loop.ｒcd"), Posix));
    // The trailing space is part of the extension and is not trimmed away.
    EXPECT_FALSE(platform::HasTrackExtension(QStringLiteral("loop.rcd "), Posix));
}

TEST(PathPiecesTest, DefaultsToHostSyntax)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(platform::FileNamePart(QStringLiteral(R"(C:\a\b.rcd)")), QStringLiteral("b.rcd"));
#else
    EXPECT_EQ(platform::FileNamePart(QStringLiteral("/a/b.rcd")), QStringLiteral("b.rcd"));
#endif
}

} // namespace
