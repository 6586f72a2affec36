// A save writes only the file the user opened, reached the way it was
// reached then: links and folders that another program puts in the path
// after Open are changes of place, whatever the file there holds.
#include "FileAccess.h"
#include "TrackFileFixture.h"
#include "windows/Links.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace fixture {
namespace {

// What the track document keeps from Open: the file's state, its bytes and
// the route its name took.
struct Opened
{
    platform::FileStamp stamp;
    platform::FileRoute route;
    QByteArray bytes;

    explicit Opened(const QString& path)
    {
        platform::InputFile file(path);
        stamp = file.Stamp();
        route = file.Route();
        bytes = file.Device().readAll();
    }

    // Saves contents at path as the Save command does after this Open.
    void Save(const QString& path, const QByteArray& contents) const
    {
        const platform::ExpectedFile expected{
            stamp, [this](QIODevice& now) { return now.readAll() == bytes; }, {}};
        platform::Replacement replacement(path, &expected, &route);
        replacement.Write(std::as_bytes(std::span(contents.constData(), contents.size())));
    }
};

bool MakeHardLink(const QString& link, const QString& existing)
{
    return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

// Another program's doings between Open and Save, in a folder holding
// shared/t.rcd, the track opened, and other/t.rcd, a file of the same user's
// with the same bytes.
struct Meanwhile
{
    const char* what;
    // Whether the track has a second name, so that it is written in place.
    bool hardLinked;
    // False when this machine cannot do it, with the reason.
    std::function<bool(const QDir& dir, std::string& why)> act;
    // The save goes ahead: the name still leads to the same place.
    bool samePlace;
};

const std::vector<Meanwhile>& Doings()
{
    static const std::vector<Meanwhile> doings = [] {
        const auto linkAtName = [](const QDir& dir, std::string& why) {
            return QFile::rename(dir.filePath("shared/t.rcd"), dir.filePath("moved.rcd")) &&
                   PlantLink(dir.filePath("shared/t.rcd"), dir.filePath("other/t.rcd"), false, why);
        };
        const auto folderSwapped = [](const QDir& dir, std::string& why) {
            return QFile::rename(dir.filePath("shared"), dir.filePath("moved")) &&
                   PlantLink(dir.filePath("shared"), dir.filePath("other"), true, why);
        };
        const auto copyPutBack = [](const QDir& dir, std::string&) {
            const QByteArray bytes = ReadFile(dir.filePath("shared/t.rcd"));
            return QFile::remove(dir.filePath("shared/t.rcd")) &&
                   (WriteFile(dir.filePath("shared/t.rcd"), bytes), true);
        };
        return std::vector<Meanwhile>{
            {"a link put at the name", false, linkAtName, false},
            {"a link put at the name of a hard-linked track", true, linkAtName, false},
            {"a folder of the path swapped for a link", false, folderSwapped, false},
            {"a folder of the path of a hard-linked track swapped", true, folderSwapped, false},
            {"a copy of the same bytes put back", false, copyPutBack, true},
        };
    }();
    return doings;
}

TEST_F(TrackFileTest, LinksAndFoldersPutInThePathAfterOpenAreNeverFollowed)
{
    const QByteArray old = TrackImage(3000, 70, FileBlock);
    const QByteArray image = TrackImage(3000, 71, FileBlock);
    int made = 0;
    std::string why;
    for (const auto& doing : Doings()) {
        SCOPED_TRACE(doing.what);
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QDir scene(folder.path());
        ASSERT_TRUE(scene.mkdir("shared") && scene.mkdir("other") && scene.mkdir("away"));
        const QString track = scene.filePath("shared/t.rcd");
        const QString other = scene.filePath("other/t.rcd");
        WriteFile(track, old);
        WriteFile(other, old);
        if (doing.hardLinked) {
            ASSERT_TRUE(MakeHardLink(scene.filePath("away/second.rcd"), track));
            ASSERT_TRUE(MakeHardLink(scene.filePath("away/third.rcd"), other));
        }
        const Opened opened(track);
        if (!doing.act(scene, why))
            continue;
        ++made;

        const QString message =
            MessageOf<platform::PlaceChangedError>([&] { opened.Save(track, image); });
        if (doing.samePlace) {
            EXPECT_EQ(message, QStringLiteral("no error"));
            EXPECT_SAME_BYTES(ReadFile(track), image);
            continue;
        }
        // The question names the file that would be written.
        const QString prefix = track + QStringLiteral(" now leads to ");
        ASSERT_TRUE(message.startsWith(prefix)) << message.toStdString();
        const auto named = platform::StampOf(message.mid(prefix.size()));
        ASSERT_TRUE(named.has_value()) << message.toStdString();
        EXPECT_TRUE(named->SameFile(*platform::StampOf(other)));
        EXPECT_SAME_BYTES(ReadFile(other), old);
        EXPECT_SAME_BYTES(ReadFile(QFileInfo::exists(scene.filePath("moved.rcd"))
                                       ? scene.filePath("moved.rcd")
                                       : scene.filePath("moved/t.rcd")),
                          old);
        EXPECT_EQ(Entries(scene.filePath("other")), QStringList({"t.rcd"}));
    }
    if (made == 0)
        GTEST_SKIP() << why;
}

} // namespace
} // namespace fixture
