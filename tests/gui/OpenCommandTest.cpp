/*
 * Tests the Open command from the user's side: the dialog it shows, the files it takes or refuses,
 * and what document and window hold afterwards. The usual path is to write a track file, queue
 * answers in a ModalAnswers, trigger the command, and look at the global Track and the form once
 * it returns. Answers are queued before the trigger because the command blocks while its dialogs
 * are open. Many cases open a good file first, so that a refusal, error or cancel has a known
 * state to preserve or clear.
 */
#include "InitialDirectory.h"
#include "MainWindowFixture.h"
#include "PathPieces.h"
#include "QtPrinters.h"
#include "ScreenColor.h"
#include "Wait.h"

#include <QAbstractItemView>
#include <QDir>
#include <QTest>
#include <QWindow>
#include <limits>

namespace gui {
namespace {

using OpenCommandTest = MainWindowTest;

TEST_F(OpenCommandTest, OpensAFileAndShowsItsColours)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 40000);
    {
        // The inner scope ends the answers before the checks below, so a dialog that never came is
        // reported first, and no timer is left to meet the second dialog.
        ModalAnswers answers;
        answers.Then<QFileDialog>([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), QStringLiteral("OpenDialog"));
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open"));
            EXPECT_EQ(ShownFilters(dialog),
                      QStringList({QStringLiteral("Ultra Coaster 3D track files (*.rcd)")}));
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open"));
            ChooseFile(path)(dialog);
        });
        QTest::mouseClick(Button("OpenBtn"), Qt::LeftButton);
    }
    ExpectOpened(QStringLiteral("loop.rcd"));
    // 40000 differs from WriteTrack's default of 4096, so the size shows that this very file was
    // read in full.
    EXPECT_EQ(Track.TrackStream.Size(), 40000);

    // The next showing starts in the file's folder with its name offered.
    ModalAnswers again;
    again.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(QDir(dialog->directory()), QDir(dir.path()));
        // Qt returns paths with forward slashes, while the written path uses the system's own.
        // With nothing selected, value(0) gives an empty string and the comparison fails cleanly.
        EXPECT_EQ(QDir::toNativeSeparators(dialog->selectedFiles().value(0)), path);
        dialog->reject();
    });
    Action("OpenItem")->trigger();
}

TEST_F(OpenCommandTest, FirstShowingStartsInTheTrackFolder)
{
    const QString folder = QStringLiteral(R"(E:\UC3D\coasters)");
#ifdef Q_OS_WIN
    const QString start = folder;
#else
    const QString start = platform::InitialDirectory(folder, QDir::homePath());
#endif
    // Where the game's folder is missing, the dialog opens wherever the system
    // puts it, and no error comes up.
    const bool present = QDir(start).exists();
    ModalAnswers answers;
    answers.Then<QFileDialog>([&](QFileDialog* dialog) {
        const QDir shown = dialog->directory();
        if (present)
            EXPECT_EQ(shown, QDir(start));
        else
            EXPECT_TRUE(shown.exists()) << shown.path().toStdString();
        dialog->reject();
    });
    Action("OpenItem")->trigger();
    EXPECT_TRUE(answers.Done());
}

TEST_F(OpenCommandTest, FilterShowsTrackFilesWhateverTheirCase)
{
    for (const char* name : {"a.rcd", "B.RCD", "c.Rcd", "d.txt"})
        WriteTrack(QString::fromLatin1(name), 100);
    ModalAnswers answers;
    answers.Then<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(dir.path());
        auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        QStringList shown;
        // The dialog fills its list in the background, so the rows are read afresh on each try
        // until three are there.
        EXPECT_TRUE(WaitFor([&] {
            shown.clear();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                shown << view->model()->index(row, 0, root).data().toString();
            return shown.size() >= 3;
        }));
        // The order in the view does not matter. Ignoring case puts a.rcd before B.RCD; a plain
        // sort would put the capital first.
        shown.sort(Qt::CaseInsensitive);
        EXPECT_EQ(shown, QStringList({"a.rcd", "B.RCD", "c.Rcd"}));
        dialog->reject();
    });
    Action("OpenItem")->trigger();
}

TEST_F(OpenCommandTest, CaptionShowsTheFileNamePartOnly)
{
    // A folder with a dot and a name with a space, in the system's notation.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("my.coasters")));
    // PathOf turns the slash in this name into the system's separator, so the result can be
    // compared with CurrentFile as it stands.
    const QString path = WriteTrack(QStringLiteral("my.coasters/Big Dipper.rcd"));
    OpenThroughDialog(path);
    EXPECT_EQ(Track.CurrentFile, path);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - Big Dipper.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Big Dipper.rcd loaded"));
}

TEST_F(OpenCommandTest, AcceptsTheExtensionInAnyCase)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("TRACK.Rcd")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - TRACK.Rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("TRACK.Rcd loaded"));
}

TEST_F(OpenCommandTest, CaptionShowsTheFileNameExactly)
{
    if (platform::HostPathSyntax == platform::PathSyntax::Windows)
        GTEST_SKIP() << "'*' cannot be part of a file name on Windows";
    // Qt reads "[*]" in a window title as the place for its modified mark and removes it when
    // nothing is modified; a doubled one stands for the literal text. The names cover one
    // placeholder, two side by side, two apart, and an unfinished one that Qt leaves alone.
    for (const char* name : {"a[*]b.rcd", "[*][*].rcd", "[*]x[*].rcd", "x[*.rcd"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name);
        OpenThroughDialog(WriteTrack(file));
        // The window handle holds the title as the user sees it, after Qt has dealt with
        // placeholders; windowTitle() would return the text as it was set.
        EXPECT_EQ(form->windowHandle()->title(), QStringLiteral("Plumbright - ") + file);
        EXPECT_EQ(form->StatusText(), file + QStringLiteral(" loaded"));
    }
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(PathOf(QStringLiteral("copy[*].rcd"))));
    Action("SaveItem")->trigger();
    // Saving under a new name sets the caption too, and needs the same care with the placeholder.
    EXPECT_EQ(form->windowHandle()->title(), QStringLiteral("Plumbright - copy[*].rcd"));
}

TEST_F(OpenCommandTest, RefusesOtherExtensionsAndKeepsTheDocument)
{
    const QString first = WriteTrack(QStringLiteral("first.rcd"));
    OpenThroughDialog(first);
    {
        // A picked colour makes the document differ from its file, so a refused open that reloaded
        // or reset anything would show.
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(QColor(0x66, 0x55, 0x44)));
        Press("LeftRail", Qt::LeftButton);
    }
    // Both snapshots are taken after the pick and serve every round of the loop: no refusal may
    // alter them, nor may several add up to a change.
    const QByteArray image = fixture::Image(Track);
    const QImage drawing = form->centralWidget()->grab().toImage();

    // In turn: no extension at all, rcd present but not last, another extension, and a dot with
    // nothing after it.
    for (const char* name : {"track", "track.rcd.bak", "loop.txt", "loop."}) {
        SCOPED_TRACE(name);
        const QString path = WriteTrack(QString::fromLatin1(name));
        {
            ModalAnswers answers;
            answers.Then<QFileDialog>(ChooseFile(path))
                .Then<QMessageBox>(ExpectBox(QStringLiteral("Error"), QMessageBox::Critical,
                                             QStringLiteral("Unrecognized file extension")));
            Action("OpenItem")->trigger();
        }
        EXPECT_EQ(Track.CurrentFile, first);
        EXPECT_EQ(fixture::Image(Track), image);
        // The pick changed RailColor but not the colour records read from the file, which still
        // match the sample block.
        EXPECT_EQ(fixture::ColorBlock({Track.RailRGB, Track.SpineRGB, Track.SupportRGB}),
                  fixture::ColorBlock(SampleBlock()));
        // TColor keeps red in its lowest byte, so the picked red 0x66, green 0x55, blue 0x44 reads
        // 0x445566.
        EXPECT_EQ(Track.RailColor, 0x445566);
        EXPECT_EQ(Track.SpineColor, SampleSpine);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - first.rcd"));
        EXPECT_EQ(form->StatusText(), QString()); // cleared as the command starts
        EXPECT_TRUE(Button("SaveBtn")->isEnabled());
        ExpectPainted(QColor(0x66, 0x55, 0x44), ToQColor(SampleSpine), ToQColor(SampleSupport));
        // Compares the whole picture, beyond the four fill colours checked above.
        EXPECT_EQ(form->centralWidget()->grab().toImage(), drawing);
    }
}

TEST_F(OpenCommandTest, ErrorBoxAnswersEscapeToo)
{
    const QString path = WriteTrack(QStringLiteral("loop.txt"));
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(path)).Then<QMessageBox>([](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
    });
    Action("OpenItem")->trigger();
    // Done() shows that both dialogs were answered; the next line shows that Escape really closed
    // the box, since an answered one could still be open.
    EXPECT_TRUE(answers.Done());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(OpenCommandTest, FileThatCannotBeOpenedIsReportedAndChangesNothing)
{
    // A size other than the default, so that the stream check below can tell the first file's
    // content is still held.
    const QString first = WriteTrack(QStringLiteral("first.rcd"), 500);
    OpenThroughDialog(first);
    const QString missing = PathOf(QStringLiteral("missing.rcd"));
    {
        // No file is written under this name. The dialog only passes the path on, and the report
        // has to come from the program's own attempt to open it.
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(missing))
            .Then<QMessageBox>(ExpectReport(QStringLiteral("Cannot open file ") + missing + u'.'));
        Action("OpenItem")->trigger();
    }
    EXPECT_EQ(Track.CurrentFile, first);
    EXPECT_EQ(Track.TrackStream.Size(), 500);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - first.rcd"));
    EXPECT_EQ(form->StatusText(), QString());
    ExpectPainted(ToQColor(SampleRail), ToQColor(SampleSpine), ToQColor(SampleSupport));
    // The program goes on: the next open works.
    OpenThroughDialog(WriteTrack(QStringLiteral("second.rcd")));
    EXPECT_EQ(form->StatusText(), QStringLiteral("second.rcd loaded"));
}

TEST_F(OpenCommandTest, CancelClearsAPreviousMessageOnly)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    ASSERT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(CancelFile());
        Action("OpenItem")->trigger();
    }
    // Cancelling still empties the status line, as the command clears it on starting; caption and
    // current file stay.
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - loop.rcd"));
    EXPECT_EQ(Track.CurrentFile, PathOf(QStringLiteral("loop.rcd")));
}

TEST_F(OpenCommandTest, NaNInTheBlockIsReportedAfterTheFileIsTakenOver)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Spine converts first, then support, then rail: the rail's NaN stops it last.
    const QString path = WriteTrack(
        QStringLiteral("broken.rcd"), 300,
        {TTrackColor{nan, 0, 0}, ColorToTrackColor(0x00FF00), ColorToTrackColor(0xFF0000)});
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ExpectReport(QStringLiteral("Invalid floating point operation.")));
        Action("OpenItem")->trigger();
    }
    // The error comes after the file was taken over, so path, caption, status and Save already
    // belong to the new file, unlike with a file that cannot be opened.
    EXPECT_EQ(Track.CurrentFile, path);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - broken.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("broken.rcd loaded"));
    EXPECT_TRUE(Button("SaveBtn")->isEnabled());
    EXPECT_EQ(Track.SpineColor, 0x00FF00);
    EXPECT_EQ(Track.SupportColor, 0xFF0000);
    // The conversion that failed leaves 0, which is black, and not the colour held before.
    EXPECT_EQ(Track.RailColor, 0);
    // The drawing shows what the document holds, so what is seen is what Save writes.
    ExpectPainted(Qt::black, ToQColor(0x00FF00), ToQColor(0xFF0000));

    // The NaN did not stay behind in the records: a file too short for a
    // block opens without an error.
    OpenThroughDialog(WriteTrack(QStringLiteral("short.rcd"), 35));
    // 35 bytes is one short of a block: three colours of three four-byte floats take 36.
    EXPECT_EQ(form->StatusText(), QStringLiteral("short.rcd loaded"));
    ExpectPainted(Qt::black, Qt::black, Qt::black);
}

TEST_F(OpenCommandTest, ShortFileOpensBlack)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("short.rcd"), 20));
    EXPECT_EQ(form->StatusText(), QStringLiteral("short.rcd loaded"));
    ExpectPainted(Qt::black, Qt::black, Qt::black);
}

TEST_F(OpenCommandTest, SecondFileReplacesPickedColours)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("first.rcd")));
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(QColor(10, 20, 30)));
        Press("Spine", Qt::LeftButton);
    }
    // Without a pick that took effect, the replacement checked below would prove nothing.
    ASSERT_EQ(Shape("Spine")->BrushColor(), QColor(10, 20, 30));
    // Three different greys: a mix-up between rail, spine and support shows, while the order of
    // the colour bytes plays no part.
    OpenThroughDialog(WriteTrack(
        QStringLiteral("second.rcd"), 999,
        {ColorToTrackColor(0x010101), ColorToTrackColor(0x020202), ColorToTrackColor(0x030303)}));
    ExpectPainted(ToQColor(0x010101), ToQColor(0x020202), ToQColor(0x030303));
    EXPECT_EQ(Track.SpineColor, 0x020202);
}

#if !defined(Q_OS_WIN)
// What saves cut short left beside the track is told of when the track opens,
// in one box however many there are.
TEST_F(OpenCommandTest, CopiesLeftBySavesThatDidNotFinishAreToldOfInOneBox)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    // The names the program looks for are the track's name, an eight-character middle part, and an
    // ending that tells a copy of the old track from a half-written new one.
    const QString copy = PathOf(QStringLiteral("loop.rcd.k3v9q2xa.before-save"));
    const QString saving = PathOf(QStringLiteral("loop.rcd.0a1b2c3d.saving"));
    // Someone else's names, which are not.
    fixture::WriteFile(PathOf(QStringLiteral("other.rcd.k3v9q2xa.before-save")), "other");
    // This one lacks the middle part, and the one above belongs to another track. Both stay in
    // place throughout, so none of the boxes below may count them.
    fixture::WriteFile(PathOf(QStringLiteral("loop.rcd.before-save")), "not ours");
    // Expects exactly one box after the file dialog: a second would fail as unexpected. The file
    // itself must still open normally.
    const auto openExpecting = [&](const QString& text) {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ExpectBox(QStringLiteral("Kelmora"), QMessageBox::NoIcon, text));
        QTest::mouseClick(Button("OpenBtn"), Qt::LeftButton);
        EXPECT_TRUE(answers.Done());
        ExpectOpened(QStringLiteral("loop.rcd"));
    };

    fixture::WriteFile(saving, "half");
    openExpecting(QStringLiteral("A save of loop.rcd did not finish.\n%1 holds what it was "
                                 "writing, perhaps incomplete; loop.rcd itself was not changed "
                                 "by it.")
                      .arg(saving));
    // Removed so that the next box speaks of the older copy alone; the case after it puts both
    // side by side.
    QFile::remove(saving);
    fixture::WriteFile(copy, fixture::ReadFile(path));
    openExpecting(QStringLiteral("A save of loop.rcd did not finish.\n%1 holds loop.rcd as it "
                                 "was before that save; loop.rcd itself may be incomplete.")
                      .arg(copy));
    fixture::WriteFile(saving, "half");
    openExpecting(QStringLiteral("Saves of loop.rcd did not finish.\n"
                                 "%1 holds what one of them was writing, perhaps incomplete.\n"
                                 "%2 holds loop.rcd as it was before one of them.\n"
                                 "loop.rcd itself may be incomplete.")
                      .arg(saving, copy));

    // Many are named up to a screenful, and counted beyond it.
    QFile::remove(copy);
    // The counter is padded to eight digits, giving 00000000 to 00000010. With the .saving file
    // left from the case above, twelve files now lie beside the track.
    for (int i = 0; i < 11; ++i)
        fixture::WriteFile(
            PathOf(QStringLiteral("loop.rcd.%1.saving").arg(i, 8, 10, QLatin1Char('0'))), "x");
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(path)).Then<QMessageBox>([](QMessageBox* box) {
        const QStringList lines = box->text().split(u'\n');
        // One heading, ten named files, one line counting the rest and one closing line make 13.
        // Twelve files less ten named leaves the 2 in the line at index 11.
        EXPECT_EQ(lines.size(), 13) << box->text().toStdString();
        EXPECT_EQ(lines.value(11), QStringLiteral("2 more files like these are beside it."));
        // Only .saving files remain, so the track counts as unchanged; with a before-save copy
        // present the text would say it may be incomplete.
        EXPECT_EQ(lines.value(12), QStringLiteral("loop.rcd itself was not changed by them."));
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(Button("OpenBtn"), Qt::LeftButton);
    EXPECT_TRUE(answers.Done());
}
#endif

} // namespace
} // namespace gui
