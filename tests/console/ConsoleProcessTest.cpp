// The program started from a console with the command line's options, as a
// player runs it, its output read back.
#include "ConsoleRun.h"
#include "QtPrinters.h"
#include "TrackFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <map>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace console {
namespace {

// A constant for an ordinary if, so the expectations for both systems are compiled on each; only
// calls that exist on Windows alone need the preprocessor.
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

// The system's words for a file that is not there, as each system words it
// (Wine's differ from Windows's own).
QString MissingFileText()
{
#ifdef Q_OS_WIN
    // With ALLOCATE_BUFFER the function allocates the text itself and stores its address through
    // the buffer argument, which is why the address of the pointer is passed under a cast.
    // LocalFree releases it once it has been copied.
    wchar_t* text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The system's text can end in a full stop and a line break. Both are taken off because the
    // tests put their own full stop after the reason.
    QString said = QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed();
    ::LocalFree(text);
    while (said.endsWith(u'.'))
        said.chop(1);
    return said;
#else
    return QStringLiteral("No such file or directory");
#endif
}

// Each test gets a new folder, and the program is started inside it. Names can so be typed without
// a path, and the output can be compared whole, with no temporary path in it.
class ConsoleProcessTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works in a folder that was
    // never made.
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
        // The time is kept beside the bytes so that a file rewritten with the same content can
        // still be told from one left alone.
        std::map<QString, std::pair<QByteArray, QDateTime>> files;
        for (const QFileInfo& file : QDir(dir.path())
                                         .entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot))
            files[file.fileName()] = {fixture::ReadFile(file.filePath()), file.lastModified()};
        return files;
    }

    QTemporaryDir dir;
};

// Every case runs in the same folder, against one record of it taken before the first.
TEST_F(ConsoleProcessTest, UsageErrorsNameWhatIsWrongAndTouchNoFile)
{
    Write(QStringLiteral("a.rcd"), Track(4096, 1, {0x112233, 0x445566, 0x778899}));
    Write(QStringLiteral("b.rcd"), Track(4096, 2, {0x010203, 0x040506, 0x070809}));
    // The file exists, so the complaint about -dash.rcd below comes from its leading dash and not
    // from a missing track.
    Write(QStringLiteral("-dash.rcd"), Track(4096, 2, {0x010203, 0x040506, 0x070809}));
    Write(QStringLiteral("notes.txt"), fixture::RandomBytes(100, 3));
    // The first line alone would do as a scheme, so what is wrong is that a second one follows. It
    // is reported as such, with its line number, and not for the bad colour it holds.
    Write(QStringLiteral("bad.colours"), "Hill.rcd: rail #1F8A3C\nsupport #00zz00\n");
    // Apart from its length this would be a scheme for the rail: 70000 spaces and then "rail red".
    Write(QStringLiteral("long.colours"), QByteArray(70000, ' ') + "rail red");
    const QString notAColour =
        QStringLiteral(" is not a colour: give #RRGGBB, #RGB or a colour name such as teal");
    // Says holds only the middle of the message; the loop adds the program's name before it and
    // the pointer to --help after it. Some bad colours are close to good ones: '+12345' has six
    // characters and would pass as a signed hexadecimal number, '#12 345' has a space among its
    // digits, and 'transparent' is a name Qt knows.
    const struct
    {
        QStringList Given;
        QString Says;
    } cases[] = {
        {{"--rial=#00FF00", "a.rcd"}, "unknown option --rial"},
        {{"--shwo", "a.rcd"}, "unknown option --shwo"},
        {{"--colors-fro=a.rcd", "b.rcd"}, "unknown option --colors-fro"},
        {{"--show", "-x", "a.rcd"}, "unknown option -x"},
        {{"--show", "a.rcd", "-dash.rcd"}, "unknown option -dash.rcd"},
        {{"--frobnicate", "--show", "a.rcd"}, "unknown option --frobnicate"},
        {{"a.rcd", "b.rcd"},
         "nothing to do: give --show, a colour or --colours-from (the window opens one track)"},
        {{"--rail=#12345", "a.rcd"}, "--rail: '#12345'" + notAColour},
        {{"--rail=transparent", "a.rcd"}, "--rail: 'transparent'" + notAColour},
        {{"--spine=#00zz00", "a.rcd"}, "--spine: '#00zz00'" + notAColour},
        {{"--support", "#1234567", "a.rcd"}, "--support: '#1234567'" + notAColour},
        {{"--rail=+12345", "a.rcd"}, "--rail: '+12345'" + notAColour},
        {{"--rail=#12 345", "a.rcd"}, "--rail: '#12 345'" + notAColour},
        {{"--rail=#123456"}, "no track given"},
        {{"--rail"}, "Missing value after '--rail'"},
        // The good track first: nothing is written before every name is checked.
        {{"--rail=#123456", "a.rcd", "notes.txt"},
         "'notes.txt' is not a track file: its name does not end in .rcd"},
        {{"--rail=#123456", "a.rcd", "a.rcd.bak"},
         "'a.rcd.bak' is not a track file: its name does not end in .rcd"},
        {{"--rail=#123456", "a.rcd", ""}, "'' is not a track file: its name does not end in .rcd"},
        {{"--colours-from=notes.txt", "a.rcd"},
         "notes.txt:1: 'kind of thing' is not a part and its colour, such as 'rail #1F8A3C'"},
        {{"--colours-from=bad.colours", "a.rcd"},
         "bad.colours:2: a colour scheme holds one line of colours"},
        {{"--colours-from=long.colours", "a.rcd"}, "long.colours is too long for a colour scheme"},
        {{"--show", "--rail=#123456", "a.rcd"},
         "--show changes nothing and cannot be given with --rail, --spine, --support or "
         "--colours-from"},
        {{"--colours-from=b.rcd", "--spine=#123456", "a.rcd"},
         "--colours-from cannot be given with --rail, --spine or --support"},
        {{"--rail=#123456", "--rail=#654321", "a.rcd"}, "--rail is given more than once"},
        {{"--colours-from=b.rcd", "--colors-from=b.rcd", "a.rcd"},
         "--colours-from is given more than once"},
    };
    // Replaces the random bytes written above, as the scheme case quotes the text of this file. It
    // has to come before the folder is recorded, or the first case would already find a
    // difference.
    Write(QStringLiteral("notes.txt"), "kind of thing");
    const auto before = Folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.join(u' ').toStdString());
        const ConsoleRun run = Run(c.Given);
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Output, QString());
        // The whole error output is compared, so a second complaint or a stray line fails the case
        // as well.
        EXPECT_EQ(run.Errors, QStringLiteral("plumbright: ") + c.Says +
                                  QStringLiteral("; see plumbright --help\n"));
        // Compared inside EXPECT_TRUE, which on a failure prints only the expression and not the
        // bytes of every track.
        EXPECT_TRUE(Folder() == before);
    }
}

// The runs build on each other: the files one run recolours are read by later ones, so their order
// cannot be changed without new expectations.
TEST_F(ConsoleProcessTest, ShowsSetsAndCopiesColoursAndSchemes)
{
    // Its spine holds 0.5, which lies between two screen values: 0.5 times 255 is 127.5, shown as
    // 80 in hexadecimal. That lets the test tell a colour kept as it was from one written back
    // after rounding.
    const QByteArray hill =
        Write(QStringLiteral("Hill.rcd"), fixture::TrackImage(40960, 4, HillBlock));
    // The upper-case ending has to be taken for a track's too.
    const QByteArray loop =
        Write(QStringLiteral("Loop.RCD"), Track(5000, 5, {0x000000, 0x0000FF, 0x00FF00}));
    // Red is the low byte, so 0x563412 is printed as #123456.
    const QByteArray source =
        Write(QStringLiteral("Source.rcd"), Track(300, 6, {0x563412, 0xABCDEF, 0x102030}));
    const QByteArray dash = Write(QStringLiteral("-dash.rcd"), Track(300, 7, {0, 0, 0}));

    // After "--" a name may begin with a dash; without it, -dash.rcd would be refused as an
    // unknown option.
    ConsoleRun run = Run({"--show", "--", "Hill.rcd", "Loop.RCD", "-dash.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("Hill.rcd: rail #1F8A3C, spine #8000FF, support #FFFFFF\n"
                             "Loop.RCD: rail #000000, spine #FF0000, support #00FF00\n"
                             "-dash.rcd: rail #000000, spine #000000, support #000000\n"));
    EXPECT_EQ(run.Errors, QString());
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Hill.rcd")), hill);

    // Covers both ways to give a value, after "=" and as the next argument, with digits in lower
    // case and a name with a capital. The output has one form for all of them: Teal becomes
    // #008080, which is 0x808000 with red in the low byte.
    run = Run({"--rail=#1f8a3c", "--support", "Teal", "--", "Hill.rcd", "Loop.RCD"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Hill.rcd: rail #1F8A3C, support #008080\n"
                                         "Loop.RCD: rail #1F8A3C, support #008080\n"));
    EXPECT_EQ(run.Errors, QString());
    // The spine not named keeps its 0.5, which no screen colour is.
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Hill.rcd")),
                      hill.left(hill.size() - 36) +
                          fixture::ColorBlock({ColorToTrackColor(0x3C8A1F), HillBlock[1],
                                               ColorToTrackColor(0x808000)}));
    EXPECT_SAME_BYTES(
        fixture::ReadFile(PathOf("Loop.RCD")),
        loop.left(loop.size() - 36) +
            fixture::ColorBlock({ColorToTrackColor(0x3C8A1F), ColorToTrackColor(0x0000FF),
                                 ColorToTrackColor(0x808000)}));

    run = Run({"--colours-from", "Source.rcd", "Hill.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("Hill.rcd: rail #123456, spine #EFCDAB, support #302010\n"));
    // The last 36 bytes are expected to be the source's own, byte for byte, and all before them
    // the target's.
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Hill.rcd")),
                      hill.left(hill.size() - 36) + source.right(36));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Source.rcd")), source);

    // What --show prints for one track is a scheme to give others.
    run = Run({"--show", "Loop.RCD"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // The output is saved as printed, with the track's name and colon before the colours, so a
    // scheme has to be accepted with that beginning.
    Write(QStringLiteral("loop.colours"), run.Output.toUtf8());
    run = Run({"--colors-from=loop.colours", "--", "-dash.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("-dash.rcd: rail #1F8A3C, spine #FF0000, support #008080\n"));
    // The two blocks can match exactly because Loop.RCD by now holds only whole screen colours,
    // which text can carry without loss. Hill.rcd's first spine would have come back as 80 in
    // hexadecimal and not as 0.5.
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("-dash.rcd")),
                      dash.left(dash.size() - 36) +
                          fixture::ReadFile(PathOf("Loop.RCD")).right(36));
    // So is a recoloured run's line, for the parts it gave.
    Write(QStringLiteral("rail.colours"), "Hill.rcd: rail #ABC\n");
    // Each digit of the short form is doubled, #ABC to #AABBCC, and only the part the scheme names
    // is set.
    run = Run({"--colours-from=rail.colours", "Source.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Source.rcd: rail #AABBCC\n"));
    // The first 12 bytes of the block are the new rail; the 24 after it, spine and support, have
    // to be the source's old bytes.
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("Source.rcd")),
                      source.left(source.size() - 36) +
                          fixture::ColorBlock({ColorToTrackColor(0xCCBBAA)}).left(12) +
                          source.right(24));
}

TEST_F(ConsoleProcessTest, EachFailureIsOneLineNamingItsTrackAsTypedWithTheReason)
{
    // One byte short of the 36 that the colours take, the largest size that must still be refused.
    const QByteArray tiny = Write(QStringLiteral("short.rcd"), fixture::RandomBytes(35, 7));
    const QByteArray good = Write(QStringLiteral("good.rcd"), Track(2000, 8, {0, 0, 0}));
    // The NaN is in the rail, so --show, which has to turn every part into a screen colour, cannot
    // show this track, while a run that sets only the spine can still save it.
    const QByteArray nan =
        Write(QStringLiteral("nan.rcd"),
              fixture::TrackImage(2000, 9,
                                  {TTrackColor{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
                                   TTrackColor{}, TTrackColor{}}));
    // A folder whose name ends in .rcd passes the check on names and fails only when it is opened.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.rcd")));
    const QString gone = MissingFileText();
    // The good track comes last, so its line in the output shows that the failures before it did
    // not stop the run.
    ConsoleRun run = Run({"--show", "gone.rcd", "short.rcd", "nan.rcd", "folder.rcd", "good.rcd"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output,
              QStringLiteral("good.rcd: rail #000000, spine #000000, support #000000\n"));
    // The messages come in the order the tracks were given, each naming its own track; the missing
    // file and the folder also carry the system's reason.
    EXPECT_EQ(
        run.Errors,
        QStringLiteral("Cannot open file gone.rcd: ") + gone + QStringLiteral(".\n") +
            QStringLiteral("short.rcd is too short to hold track colours.\n"
                           "nan.rcd: Invalid floating point operation.\n"
                           "Cannot open file folder.rcd: ") +
            (OnWindows ? QStringLiteral("It is a folder") : QStringLiteral("Is a directory")) +
            QStringLiteral(".\n"));

    // A part not named is not read as a colour: a NaN in it is kept.
    run = Run({"--spine=#ABCDEF", "gone.rcd", "short.rcd", "nan.rcd", "good.rcd"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, QStringLiteral("nan.rcd: spine #ABCDEF\ngood.rcd: spine #ABCDEF\n"));
    EXPECT_EQ(run.Errors, QStringLiteral("Cannot open file gone.rcd: ") + gone +
                              QStringLiteral(".\nshort.rcd is too short to hold track colours.\n"));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("short.rcd")), tiny);
    // One part of the block, 12 bytes. The spine begins 24 bytes from the end, after the rail and
    // before the support, so the expected files are cut at 24 and 12.
    const QByteArray spine = fixture::ColorBlock({ColorToTrackColor(0xEFCDAB)}).left(12);
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("nan.rcd")),
                      nan.left(nan.size() - 24) + spine + nan.right(12));
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("good.rcd")),
                      good.left(good.size() - 24) + spine + good.right(12));

    // A source that cannot be read leaves every track alone.
    const QByteArray recoloured = fixture::ReadFile(PathOf("good.rcd"));
    // A source may be a track or a scheme file; a missing one is reported in the same words
    // whichever it would have been.
    for (const char* source : {"short.rcd", "gone.rcd", "gone.colours"}) {
        const ConsoleRun fromSource =
            Run({QStringLiteral("--colours-from=") + QLatin1String(source), "good.rcd"});
        EXPECT_EQ(fromSource.ExitCode, 1);
        EXPECT_EQ(fromSource.Output, QString());
        // One line about the source and none about good.rcd: the source is what failed, and the
        // track is not tried without it.
        EXPECT_EQ(fromSource.Errors,
                  QLatin1String(source) == u"short.rcd"
                      ? QStringLiteral("short.rcd is too short to hold track colours.\n")
                      : QStringLiteral("Cannot open file ") + QLatin1String(source) +
                            QStringLiteral(": ") + gone + QStringLiteral(".\n"));
    }
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("good.rcd")), recoloured);
}

TEST_F(ConsoleProcessTest, NamesThatWouldActOnTheTerminalAreQuoted)
{
    if (OnWindows)
        GTEST_SKIP() << "Windows names hold no control characters";
    // Printed raw, this would set a terminal's title and then clear its screen.
    const QString escape = QStringLiteral("\x1b]0;owned\x07\x1b[2J.rcd");
    // Printed raw, this would look like a line of output for a track a.rcd, followed by a second
    // name. No such file is made, so this name tests the quoting in the error output, while the
    // one above tests it in the normal output.
    const QString newline = QStringLiteral("a.rcd: rail #000000\nb.rcd");
    Write(escape, Track(500, 10, {1, 2, 3}));
    const ConsoleRun run = Run({"--show", escape, newline});
    EXPECT_EQ(run.ExitCode, 1);
    // Shell quoting: plain stretches stand in single quotes and control characters in $'...' with
    // their escapes, so the name stays on one line and can be pasted back into a shell.
    EXPECT_EQ(run.Output, QStringLiteral("''$'\\033'']0;owned'$'\\a\\033''[2J.rcd': rail #010000, "
                                         "spine #020000, support #030000\n"));
    EXPECT_EQ(run.Errors, QStringLiteral("Cannot open file 'a.rcd: rail #000000'$'\\n''b.rcd': "
                                         "No such file or directory.\n"));
}

TEST_F(ConsoleProcessTest, AnOutputThatCannotBeWrittenIsAFailure)
{
    // /dev/full can be opened like any file, but each write to it fails for want of space.
    if (OnWindows || !QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "needs /dev/full";
    Write(QStringLiteral("a.rcd"), Track(500, 11, {1, 2, 3}));
    // Both a track's colours and the help text have to report the loss, so neither may end with
    // status 0 when its output went nowhere.
    for (const QStringList& given : {QStringList{"--show", "a.rcd"}, QStringList{"--help"}}) {
        // Started directly and not through Run, since its standard output has to go to the device
        // while its error output is still read back.
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setStandardOutputFile(QStringLiteral("/dev/full"));
        program.start(QStringLiteral(PLUMBRIGHT_CONSOLE_PROGRAM), given);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()),
                  QStringLiteral("plumbright: write error: No space left on device\n"));
    }
}

TEST_F(ConsoleProcessTest, HelpShowsTheFormsExamplesAndExitStatusesIn80Columns)
{
    const ConsoleRun version = Run({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Output, QStringLiteral("plumbright 1.0\n"));
    QStringList asked{"-h", "--help", "-?"};
    // Only on Windows is this a request for help; elsewhere a leading slash begins a path.
    if (OnWindows)
        asked.append(QStringLiteral("/?"));
    for (const QString& option : asked) {
        SCOPED_TRACE(option.toStdString());
        const ConsoleRun help = Run({option});
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_EQ(help.Errors, QString());
        // The name a user types, not the path the program was started by.
        EXPECT_TRUE(help.Output.startsWith(QStringLiteral("Usage: plumbright [TRACK.rcd]\n")))
            << help.Output.toStdString();
        for (const QString& line : help.Output.split(u'\n'))
            EXPECT_LE(line.size(), 80) << line.toStdString();
        // The exit statuses are looked for with the line break and spaces before them, so a digit
        // somewhere else in the text cannot pass for one.
        for (const char* shown :
             {"--show", "--rail=COLOUR", "--spine=COLOUR", "--support=COLOUR",
              "--colours-from=SOURCE", "--colors-from=SOURCE", "--version",
              "plumbright --show -- *.rcd", "Exit status:\n  0  ", "\n  1  ", "\n  2  "})
            EXPECT_TRUE(help.Output.contains(QLatin1String(shown))) << shown;
    }
}

TEST_F(ConsoleProcessTest, WildcardsAreExpandedAsWindowsConsoleProgramsDo)
{
    if (!OnWindows)
        GTEST_SKIP() << "elsewhere the shell expands them before the program starts";
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pack")));
    // Written out of order on purpose of the check below: the program has to list A, ab and b by
    // name, whatever order they were made in.
    Write(QStringLiteral("pack/b.rcd"), Track(1000, 9, {0x000001, 0x000002, 0x000003}));
    Write(QStringLiteral("pack/A.rcd"), Track(1000, 10, {0x000004, 0x000005, 0x000006}));
    Write(QStringLiteral("pack/ab.rcd"), Track(1000, 11, {0x000007, 0x000008, 0x000009}));
    const QByteArray notes = Write(QStringLiteral("pack/notes.txt"), fixture::RandomBytes(10, 12));
    // Its short name, B~1.RCD or the like, matches *.rcd; its own does not.
    const QByteArray longer =
        Write(QStringLiteral("pack/b.rcdx"), Track(1000, 13, {0x00000A, 0x00000B, 0x00000C}));

    // The folder part comes back as it was typed, here with a backslash and in the next run with a
    // slash.
    ConsoleRun run = Run({"--show", "pack\\*.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("pack\\A.rcd: rail #040000, spine #050000, support #060000\n"
                             "pack\\ab.rcd: rail #070000, spine #080000, support #090000\n"
                             "pack\\b.rcd: rail #010000, spine #020000, support #030000\n"));
    // A question mark stands for exactly one character, so ab.rcd is left out.
    run = Run({"--rail=#FFFFFF", "pack/?.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("pack/A.rcd: rail #FFFFFF\npack/b.rcd: rail #FFFFFF\n"));
    // What matches nothing is the name as it stands.
    run = Run({"--show", "pack\\z*.rcd"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Errors.startsWith(QStringLiteral("Cannot open file pack\\z*.rcd")))
        << run.Errors.toStdString();
    // One line, so the pattern is tried as a single name and not reported twice.
    EXPECT_EQ(run.Errors.count(u'\n'), 1) << run.Errors.toStdString();
    // A match that is no track is a usage error, before any track is written.
    const QByteArray a = fixture::ReadFile(PathOf("pack/A.rcd"));
    // The pattern also takes in b.rcdx and notes.txt. A.rcd sorts before both, so a program that
    // checked each name only when it came to it would already have written it. Its rail is white
    // from the run above, and a change to #000000 would show.
    run = Run({"--rail=#000000", "pack\\*"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("'pack\\b.rcdx' is not a track file")))
        << run.Errors.toStdString();
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("pack/A.rcd")), a);
    run = Run({"--rail=#000000", "pack\\*.rcd"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // One line each for A, ab and b.
    EXPECT_EQ(run.Output.count(u'\n'), 3) << run.Output.toStdString();
    // The bytes are those of the start: b.rcdx was matched neither by its short name nor by the
    // runs that wrote the others.
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf("pack/b.rcdx")), longer);
}

} // namespace
} // namespace console
