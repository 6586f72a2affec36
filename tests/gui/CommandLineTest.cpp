/*
 * Tests how the program treats its arguments, first inside this process on the fixture's form and
 * then with the real program run as a process of its own. A single track is opened through a
 * queued call, no argument starts empty without a word, and the other argument lists tried here
 * print the usage line and start empty too. Start() does the whole sequence for the in-process
 * tests, and ExpectEmptyDocument() states what must hold whenever no track was loaded.
 */
#include "CommandLine.h"

#include "DrivenProgram.h"
#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "Wait.h"

#include <QDir>
#include <QProcess>
#include <QTest>

namespace gui {
namespace {

// The exact output, newline included, as compared by the in-process tests.
const std::string Usage = "Usage: plumbright [TRACK.rcd]\n";

class CommandLineTest : public MainWindowTest
{
protected:
    // Hands the arguments over as main() does, lets the queued open run and
    // gives back what was printed on stderr.
    std::string Start(const QStringList& given, ModalAnswers& answers)
    {
        testing::internal::CaptureStderr();
        // The first entry stands for the program's own name, which main() gets as argv[0]; the
        // track comes after it.
        OpenCommandLineTrack(*form, QStringList{QStringLiteral("plumbright")} + given);
        // Capturing ends before the queued open runs, so only what OpenCommandLineTrack() itself
        // prints is returned.
        std::string printed = testing::internal::GetCapturedStderr();
        // Delivers the form's queued calls at once. Any dialogs of the open run inside this line,
        // so their answers have to be in place before Start() is called.
        QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
        EXPECT_TRUE(WaitFor([&] { return answers.Done(); }));
        return printed;
    }

    // The state of a window that has loaded nothing: plain caption, no status text, saving
    // disabled, an empty stream and white parts. Tests with several cases share one form, so this
    // also confirms that a case leaves nothing behind for the next.
    void ExpectEmptyDocument() const
    {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright"));
        EXPECT_EQ(form->StatusText(), QString());
        EXPECT_FALSE(Button("SaveBtn")->isEnabled());
        EXPECT_FALSE(Action("SaveItem")->isEnabled());
        EXPECT_EQ(Track.TrackStream.Size(), 0);
        EXPECT_EQ(Track.CurrentFile, QString());
        ExpectPainted(Qt::white, Qt::white, Qt::white);
        EXPECT_TRUE(form->isVisible());
    }
};

TEST_F(CommandLineTest, OneTrackOpensAsIfDropped)
{
    // A status text from earlier, which the opening has to replace with its own.
    form->SetStatusText(QStringLiteral("old message"));
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    ModalAnswers noDialogs;
    EXPECT_EQ(Start({path}, noDialogs), "");
    ExpectOpened(QStringLiteral("loop.rcd"));
}

TEST_F(CommandLineTest, ARelativePathIsTakenFromTheCurrentFolder)
{
    WriteTrack(QStringLiteral("Loop.RCD"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ModalAnswers noDialogs;
    const std::string printed = Start({QStringLiteral("Loop.RCD")}, noDialogs);
    // The current folder belongs to the whole process, so it is put back before any check. This is
    // early enough, as the queued open has already run inside Start().
    QDir::setCurrent(before);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - Loop.RCD"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Loop.RCD loaded"));
    EXPECT_TRUE(QFileInfo(Track.CurrentFile).isAbsolute()) << Track.CurrentFile.toStdString();
    // Both sides are made canonical, since a temporary folder reached through a symbolic link can
    // have two spellings for the same file.
    EXPECT_EQ(QFileInfo(Track.CurrentFile).canonicalFilePath(),
              QFileInfo(PathOf(QStringLiteral("Loop.RCD"))).canonicalFilePath());
}

TEST_F(CommandLineTest, ARefusedOrFailingTrackLeavesTheEmptyDocument)
{
    // The name contains .rcd but ends in .bak, and only the ending counts.
    const QString wrong = WriteTrack(QStringLiteral("loop.rcd.bak"));
    {
        ModalAnswers answers;
        answers.Then<QMessageBox>(ExpectBox(QStringLiteral("Error"), QMessageBox::Critical,
                                            QStringLiteral("Unrecognized file extension")));
        EXPECT_EQ(Start({wrong}, answers), "");
        ExpectEmptyDocument();
    }
    // Here the extension is accepted and the failure comes from opening the file, which gives a
    // different message.
    const QString missing = PathOf(QStringLiteral("gone.rcd"));
    ModalAnswers answers;
    answers.Then<QMessageBox>(ExpectReport(QStringLiteral("Cannot open file ") +
                                           QDir::toNativeSeparators(missing) + u'.'));
    EXPECT_EQ(Start({missing}, answers), "");
    ExpectEmptyDocument();
}

TEST_F(CommandLineTest, AnythingElsePrintsUsageAndStartsEmpty)
{
    const QString a = WriteTrack(QStringLiteral("a.rcd"));
    const QString b = WriteTrack(QStringLiteral("b.rcd"));
    // An empty list is the only one that prints nothing. A track after "--" is refused as well, so
    // the double dash does not work as an end-of-options mark.
    const struct
    {
        QStringList Given;
        std::string Printed;
    } cases[] = {
        {{}, ""},
        {{a, b}, Usage},
        {{QStringLiteral("--help")}, Usage},
        {{QStringLiteral("-x")}, Usage},
        {{QStringLiteral("--"), a}, Usage},
        {{QStringLiteral("-")}, Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.join(u' ').toStdString());
        ModalAnswers noDialogs;
        EXPECT_EQ(Start(c.Given, noDialogs), c.Printed);
        ExpectEmptyDocument();
    }
}

// Uses no window fixture, since the window under test lives in the other process; the track
// therefore goes into a temporary folder of the test's own.
TEST(CommandLineProcessTest, ProgramKeepsRunningWhateverItIsGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString track = dir.filePath(QStringLiteral("loop.rcd"));
    fixture::WriteFile(track, fixture::TrackImage(4096, 7, SampleBlock()));
    const struct
    {
        QStringList Given;
        bool Usage;
    } cases[] = {
        {{}, false},
        {{track}, false},
        {{track, track}, true},
        {{QStringLiteral("--frobnicate")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.join(u' ').toStdString());
        const DrivenRun run = RunDriven(c.Given);
        // The window came up and the program ran on until Alt+X closed it.
        EXPECT_TRUE(run.Printed.contains(QStringLiteral("pressing Alt+X")))
            << run.Errors.toStdString();
        // Stops here if the program is still running, because the exit status and code mean
        // nothing until it has ended.
        ASSERT_TRUE(run.Finished) << "still running after Alt+X";
        EXPECT_EQ(run.Status, QProcess::NormalExit);
        EXPECT_EQ(run.ExitCode, 0);
        // Line ends as the system writes them.
        EXPECT_EQ(run.Errors.count("Usage: plumbright [TRACK.rcd]"), c.Usage ? 1 : 0)
            << run.Errors.toStdString();
    }
}

} // namespace
} // namespace gui
