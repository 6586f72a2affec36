/*
 * Checks that a Windows folder is looked up through the Wine drive links under a home directory,
 * and that home itself is returned when the folder can't be reached. Each case builds its own
 * temporary home with SetUp and then asks InitialDirectory for the same E: path.
 */
#include "InitialDirectory.h"

#include "QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

void Link(const QDir& home, const char* target)
{
    // The parent folders must exist before the link can be made. A failed ASSERT here leaves this
    // helper, not the calling test.
    ASSERT_TRUE(home.mkpath(QStringLiteral(".wine/dosdevices")));
    // Relative, as Wine makes them: only the file system knows what it is relative to.
    std::filesystem::create_directory_symlink(
        target, home.filePath(QStringLiteral(".wine/dosdevices/e:")).toStdString());
}

TEST(InitialDirectoryTest, TheGameFolderInTheWinePrefixWhereItIsThereElseHome)
{
    const struct
    {
        const char* Name;
        std::function<void(const QDir&)> SetUp;
        bool InPrefix;
    } cases[] = {
        {"folder there",
         [](const QDir& home) {
             // From .wine/dosdevices, "../../games" leads back to games in the home directory, so
             // e:/UC3D/coasters exists.
             ASSERT_TRUE(home.mkpath(QStringLiteral("games/UC3D/coasters")));
             Link(home, "../../games");
         },
         true},
        {"drive without the folder",
         [](const QDir& home) {
             ASSERT_TRUE(home.mkpath(QStringLiteral("games")));
             Link(home, "../../games");
         },
         false},
        {"drive link dangling", [](const QDir& home) { Link(home, "../../games"); }, false},
        {"no prefix", [](const QDir&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir home(dir.path());
        c.SetUp(home);
        // The result goes through the link, with the drive letter in lower case, and is not
        // resolved to games/UC3D/coasters.
        EXPECT_EQ(platform::InitialDirectory(QStringLiteral(R"(E:\UC3D\coasters)"), home.path()),
                  c.InPrefix ? home.filePath(QStringLiteral(".wine/dosdevices/e:/UC3D/coasters"))
                             : home.path());
    }
}

} // namespace
