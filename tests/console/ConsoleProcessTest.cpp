// The program started from a console with the command line's options, as a
// player runs it, its output read back.
#include "ConsoleRun.h"
#include "QtPrinters.h"
#include "TrackFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace console {
namespace {

constexpr bool OnWindows =
#ifdef Q_OS_WIN
    true;
#else
    false;
#endif

// Rail #1F8A3C, spine from 0.5 (shown rounded to #8000FF, as the window
// shows it), support #FFFFFF.
const std::array<TTrackColor, 3> HillBlock = {
    ColorToTrackColor(0x3C8A1F), TTrackColor{0.5f, 0.0f, 1.0f}, ColorToTrackColor(0xFFFFFF)};

class ConsoleProcessTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }
    QString Shown(const QString& name) const { return QDir::toNativeSeparators(PathOf(name)); }

    QByteArray Write(const QString& name, const QByteArray& bytes) const
    {
        fixture::WriteFile(PathOf(name), bytes);
        return bytes;
    }

    ConsoleRun Run(const QStringList& arguments) const { return RunProgram(arguments, dir.path()); }

    // Every file in the folder, its bytes and its time: a usage error must
    // leave all of them as they are and add none.
    std::map<QString, std::pair<QByteArray, QDateTime>> Folder() const
    {
        std::map<QString, std::pair<QByteArray, QDateTime>> files;
        for (const QFileInfo& file : QDir(dir.path())
                                         .entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot))
            files[file.fileName()] = {fixture::ReadFile(file.filePath()), file.lastModified()};
        return files;
    }

    QTemporaryDir dir;
};

TEST_F(ConsoleProcessTest, UsageErrorsNameWhatIsWrongAndTouchNoFile)
{
    Write(QStringLiteral("a.rcd"), Track(4096, 1, {0x112233, 0x445566, 0x778899}));
    Write(QStringLiteral("b.rcd"), Track(4096, 2, {0x010203, 0x040506, 0x070809}));
    Write(QStringLiteral("notes.txt"), fixture::RandomBytes(100, 3));
    const struct
    {
        QStringList Given;
        QString Says;
    } cases[] = {
        {{"--rail=#12345", "a.rcd"}, "--rail: '#12345' is not a colour of the form #RRGGBB."},
        {{"--rail=red", "a.rcd"}, "--rail: 'red' is not a colour of the form #RRGGBB."},
        {{"--spine=#GGHHII", "a.rcd"}, "--spine: '#GGHHII' is not a colour of the form #RRGGBB."},
        {{"--support", "#1234567", "a.rcd"},
         "--support: '#1234567' is not a colour of the form #RRGGBB."},
        {{"--rail=+12345", "a.rcd"}, "--rail: '+12345' is not a colour of the form #RRGGBB."},
        {{"--rail=#12 345", "a.rcd"}, "--rail: '#12 345' is not a colour of the form #RRGGBB."},
        {{"--frobnicate", "--show", "a.rcd"}, "Unknown option 'frobnicate'."},
        {{"--rail=#123456"}, "No track given."},
        {{"--rail"}, "Missing value after '--rail'."},
        // The good track first: nothing is written before every name is checked.
        {{"--rail=#123456", "a.rcd", "notes.txt"},
         "'notes.txt' is not a track file: its name does not end in .rcd."},
        {{"--rail=#123456", "a.rcd", "a.rcd.bak"},
         "'a.rcd.bak' is not a track file: its name does not end in .rcd."},
        {{"--rail=#123456", "a.rcd", ""}, "'' is not a track file: its name does not end in .rcd."},
        {{"--colours-from=notes.txt", "a.rcd"},
         "--colours-from: 'notes.txt' is not a track file: its name does not end in .rcd."},
        {{"--show", "--rail=#123456", "a.rcd"},
         "--show changes nothing and cannot be given with --rail, --spine, --support or "
         "--colours-from."},
        {{"--colours-from=b.rcd", "--spine=#123456", "a.rcd"},
         "--colours-from cannot be given with --rail, --spine or --support."},
        {{"--rail=#123456", "--rail=#654321", "a.rcd"}, "--rail is given more than once."},
    };
    const auto before = Folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.join(u' ').toStdString());
        const ConsoleRun run = Run(c.Given);
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Output, QString());
        EXPECT_EQ(run.Errors,
                  QStringLiteral("plumbright: ") + c.Says +
                      QStringLiteral("\nTry 'plumbright --help' for more information.\n"));
        EXPECT_TRUE(Folder() == before);
    }
}

TEST_F(ConsoleProcessTest, ShowsSetsAndCopiesColours)
{
    const QByteArray hill =
        Write(QStringLiteral("Hill.rcd"), fixture::TrackImage(40960, 4, HillBlock));
    const QByteArray loop =
        Write(QStringLiteral("Loop.RCD"), Track(5000, 5, {0x000000, 0x0000FF, 0x00FF00}));
    const QByteArray source =
        Write(QStringLiteral("Source.rcd"), Track(300, 6, {0x563412, 0xABCDEF, 0x102030}));

    ConsoleRun run = Run({"--show", "Hill.rcd", "Loop.RCD"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("Hill.rcd: rail #1F8A3C, spine #8000FF, support #FFFFFF\n"
                             "Loop.RCD: rail #000000, spine #FF0000, support #00FF00\n"));
    EXPECT_EQ(run.Errors, QString());
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Hill.rcd")), hill);

    run = Run({"--rail=#1f8a3c", "--support", "#102030", "Hill.rcd", "Loop.RCD"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Hill.rcd: rail #1F8A3C, support #102030\n"
                                         "Loop.RCD: rail #1F8A3C, support #102030\n"));
    EXPECT_EQ(run.Errors, QString());
    // The spine kept, though written back as the window writes it: 0.5 as 128/255.
    EXPECT_SAME_BYTES(
        fixture::ReadFile(PathOf("Hill.rcd")),
        hill.left(hill.size() - 36) +
            fixture::ColorBlock({ColorToTrackColor(0x3C8A1F), ColorToTrackColor(0xFF0080),
                                 ColorToTrackColor(0x302010)}));
    EXPECT_SAME_BYTES(
        fixture::ReadFile(PathOf("Loop.RCD")),
        loop.left(loop.size() - 36) +
            fixture::ColorBlock({ColorToTrackColor(0x3C8A1F), ColorToTrackColor(0x0000FF),
                                 ColorToTrackColor(0x302010)}));

    run = Run({"--colours-from", "Source.rcd", "Hill.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("Hill.rcd: rail #123456, spine #EFCDAB, support #302010\n"));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Hill.rcd")),
                      hill.left(hill.size() - 36) + source.right(36));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Source.rcd")), source);
}

TEST_F(ConsoleProcessTest, AFailedTrackIsReportedAsTheWindowWouldAndTheNextGoesOn)
{
    const QByteArray tiny = Write(QStringLiteral("short.rcd"), fixture::RandomBytes(35, 7));
    const QByteArray good = Write(QStringLiteral("good.rcd"), Track(2000, 8, {0, 0, 0}));
    const ConsoleRun run = Run({"--spine=#ABCDEF", "gone.rcd", "short.rcd", "good.rcd"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, QStringLiteral("good.rcd: spine #ABCDEF\n"));
    EXPECT_EQ(run.Errors, QStringLiteral("Cannot open file ") + Shown("gone.rcd") +
                              QStringLiteral(".\n") + Shown("short.rcd") +
                              QStringLiteral(" is too short to hold track colours.\n"));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("short.rcd")), tiny);
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("good.rcd")),
                      good.left(good.size() - 36) +
                          fixture::ColorBlock({ColorToTrackColor(0), ColorToTrackColor(0xEFCDAB),
                                               ColorToTrackColor(0)}));

    // A source that cannot be read leaves every track alone.
    const QByteArray recoloured = fixture::ReadFile(PathOf("good.rcd"));
    const ConsoleRun fromShort = Run({"--colours-from=short.rcd", "good.rcd"});
    EXPECT_EQ(fromShort.ExitCode, 1);
    EXPECT_EQ(fromShort.Output, QString());
    EXPECT_EQ(fromShort.Errors,
              Shown("short.rcd") + QStringLiteral(" is too short to hold track colours.\n"));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("good.rcd")), recoloured);
}

TEST_F(ConsoleProcessTest, HelpAndVersionInQtsUsualForm)
{
    const ConsoleRun version = Run({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Output, QStringLiteral("plumbright 1.0\n"));
    const ConsoleRun help = Run({"-h"});
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* option : {"--show", "--rail <#RRGGBB>", "--spine <#RRGGBB>",
                               "--support <#RRGGBB>", "--colours-from <SOURCE.rcd>", "--version"})
        EXPECT_TRUE(help.Output.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.Output.startsWith(QStringLiteral("Usage: "))) << help.Output.toStdString();
    EXPECT_EQ(help.Errors, QString());
}

TEST_F(ConsoleProcessTest, WildcardsAreExpandedAsWindowsConsoleProgramsDo)
{
    if (!OnWindows)
        GTEST_SKIP() << "elsewhere the shell expands them before the program starts";
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pack")));
    Write(QStringLiteral("pack/b.rcd"), Track(1000, 9, {0x000001, 0x000002, 0x000003}));
    Write(QStringLiteral("pack/A.rcd"), Track(1000, 10, {0x000004, 0x000005, 0x000006}));
    Write(QStringLiteral("pack/ab.rcd"), Track(1000, 11, {0x000007, 0x000008, 0x000009}));
    const QByteArray notes = Write(QStringLiteral("pack/notes.txt"), fixture::RandomBytes(10, 12));

    ConsoleRun run = Run({"--show", "pack\\*.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("pack\\A.rcd: rail #040000, spine #050000, support #060000\n"
                             "pack\\ab.rcd: rail #070000, spine #080000, support #090000\n"
                             "pack\\b.rcd: rail #010000, spine #020000, support #030000\n"));
    run = Run({"--rail=#FFFFFF", "pack/?.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("pack/A.rcd: rail #FFFFFF\npack/b.rcd: rail #FFFFFF\n"));
    // What matches nothing is the name as it stands.
    run = Run({"--show", "pack\\z*.rcd"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, QStringLiteral("Cannot open file ") + Shown("pack/z*.rcd") + ".\n");
    // A match that is no track is a usage error, before any track is written.
    const QByteArray a = fixture::ReadFile(PathOf("pack/A.rcd"));
    run = Run({"--rail=#000000", "pack\\*"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("'pack\\notes.txt' is not a track file")))
        << run.Errors.toStdString();
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("pack/A.rcd")), a);
}

} // namespace
} // namespace console
