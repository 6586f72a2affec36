/*
 * Drives the save command of the main window through its dialogs and checks what is left on disk,
 * in Track, in the window title and in the status line. A test writes a track into the fixture's
 * folder, opens it through the dialog, perhaps changes a colour or the file behind the program's
 * back, queues its answers and then triggers the save. Answers have to be queued first, because
 * the trigger returns only once its modal boxes are closed. The queue follows the order of the
 * boxes: the file dialog, any question about replacing, then any question about a changed file or
 * place. The last 36 bytes of a track are its colour block, so most byte checks split a file
 * there.
 */
#include "Application.h"
#include "MainWindowFixture.h"
#include "MessageBoxes.h"
#ifndef _WIN32
#include "posix/Calls.h"
#endif
#include "Program.h"
#include "QtPrinters.h"
#include "ScreenColor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <utility>

namespace gui {
namespace {

using SaveCommandTest = MainWindowTest;

// Reads the text of the dialog's inner line edit, found by object name. The result of the search
// is not checked, so the dialog must be Qt's own widget dialog, which has that child, and not a
// native one.
QString NameField(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
}

// Covers the whole path once: open, pick a colour, save over the same file from the button. Other
// tests trigger the menu action instead.
TEST_F(SaveCommandTest, ProposesTheOpenFileAndSavesTheNewColours)
{
    // With 5000 bytes the save must keep the first 4964 and may change only the 36 of the colour
    // block.
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 5000);
    // Read before anything is saved, since the save goes to the same path and the old bytes are
    // gone afterwards.
    const QByteArray original = fixture::ReadFile(path);
    OpenThroughDialog(path);
    {
        ModalAnswers answers;
        // Red is 0x12, green 0x34 and blue 0x56. Track colours keep red in the lowest byte, which
        // is why the same colour is expected as 0x563412 further down.
        answers.Then<QColorDialog>(ChooseColor(QColor(0x12, 0x34, 0x56)));
        Press("Spine", Qt::LeftButton);
    }
    {
        ModalAnswers answers;
        answers
            .Then<QFileDialog>([&](QFileDialog* dialog) {
                EXPECT_EQ(dialog->objectName(), QStringLiteral("SaveDialog"));
                EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
                // Compared as QDir objects and not as strings, so that another spelling of the
                // same folder does not fail the test.
                EXPECT_EQ(QDir(dialog->directory()), QDir(dir.path()));
                // The proposed name leaves out the extension: loop.rcd is offered as loop.
                EXPECT_EQ(NameField(dialog), QStringLiteral("loop"));
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save As"));
                EXPECT_EQ(ShownFilters(dialog),
                          QStringList({QStringLiteral("Ultra Coaster 3D track files (*.rcd)"),
                                       QStringLiteral("All Files (*.*)")}));
                EXPECT_EQ(dialog->selectedNameFilter(), ShownFilters(dialog).first());
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save As"));
                // The command completes the name itself; a system dialog given
                // a suffix would add it to loop.txt too.
                EXPECT_EQ(dialog->defaultSuffix(), QString());
                // The option has to be off for the dialog to ask about an existing file itself.
                // That question is the message box answered next in the queue.
                EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
                ChooseFile(path)(dialog);
            })
            .Then<QMessageBox>(ConfirmOverwrite());
        QTest::mouseClick(Button("SaveBtn"), Qt::LeftButton);
    }
    const QByteArray saved = fixture::ReadFile(path);
    // The sizes must agree before the two halves are compared: a block appended instead of
    // replaced would give 5036 bytes.
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_SAME_BYTES(saved.left(saved.size() - 36), original.left(original.size() - 36));
    // Only the middle entry, the spine, differs from the sample colours. Rail and support were not
    // picked and must be written back as they were.
    EXPECT_SAME_BYTES(saved.right(36), fixture::ColorBlock({ColorToTrackColor(SampleRail),
                                                            ColorToTrackColor(0x563412),
                                                            ColorToTrackColor(SampleSupport)}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - loop.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
}

// Saving under another name makes the copy the open file, so the next dialog must start from the
// copy's folder and name.
TEST_F(SaveCommandTest, SaveAsCopyMovesTheProposalToTheCopy)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 800);
    const QByteArray original = fixture::ReadFile(path);
    OpenThroughDialog(path);
    // The folder is made beforehand because a save into a folder that does not exist is refused.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Other")));
    const QString copy = PathOf(QStringLiteral("Other/copy.rcd"));
    {
        ModalAnswers answers;
        // No answer for a replace question follows, as copy.rcd does not exist yet.
        answers.Then<QFileDialog>(ChooseFile(copy));
        Action("SaveItem")->trigger();
    }
    EXPECT_SAME_BYTES(fixture::ReadFile(copy), original); // unchanged colours save the same block
    EXPECT_SAME_BYTES(fixture::ReadFile(path), original);
    EXPECT_EQ(Track.CurrentFile, copy);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - copy.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("copy.rcd saved"));

    ModalAnswers again;
    // This second dialog is opened only to look at what it proposes. Rejecting it ends the command
    // without a write.
    again.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(QDir(dialog->directory()), QDir(PathOf(QStringLiteral("Other"))));
        EXPECT_EQ(NameField(dialog), QStringLiteral("copy"));
        dialog->reject();
    });
    Action("SaveItem")->trigger();
}

TEST_F(SaveCommandTest, NameWithoutExtensionGetsRcd)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    // Typed as a bare name into the dialog's folder, with either filter.
    for (const int filter : {0, 1}) {
        // Gives loop2 for the track filter and loop3 for All Files. Both names are new in the
        // folder, so no replace question gets in between.
        const QString name = QStringLiteral("loop%1").arg(filter + 2);
        SCOPED_TRACE(name.toStdString());
        {
            ModalAnswers answers;
            answers.Then<QFileDialog>([&](QFileDialog* dialog) {
                // The second filter accepts every name, which shows that the command adds the
                // extension whichever filter is chosen.
                dialog->selectNameFilter(dialog->nameFilters().value(filter));
                ChooseFile(name)(dialog);
            });
            Action("SaveItem")->trigger();
        }
        EXPECT_TRUE(QFile::exists(PathOf(name + QStringLiteral(".rcd"))));
        // The bare name must not be left behind as a second file next to the completed one.
        EXPECT_FALSE(QFile::exists(PathOf(name)));
        EXPECT_EQ(Track.CurrentFile, PathOf(name + QStringLiteral(".rcd")));
        EXPECT_EQ(form->StatusText(), name + QStringLiteral(".rcd saved"));
    }
}

// What a save that was turned down must leave: the image without the new
// block, the records, the name and the messages of the open file.
class SaveRefusedTest : public MainWindowTest
{
protected:
    // Leaves an open track with a picked but unsaved spine colour. Without that difference a
    // refused save that wrongly took over the colours would go unnoticed.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        path = WriteTrack(QStringLiteral("loop.rcd"));
        OpenThroughDialog(path);
        Track.SpineColor = 0x123456; // picked, not saved
        // Taken after the pick, as the state to compare with once a save has been refused.
        image = fixture::Image(Track);
    }

    // Checks the state in memory only. Tests that care about a file on disk compare its bytes
    // themselves.
    void ExpectNothingChanged() const
    {
        EXPECT_EQ(fixture::Image(Track), image);
        // The RGB records hold the block as it stands in the file, while SpineColor holds the
        // pick. After a refusal the records must still be the sample block, although SpineColor is
        // 0x123456.
        EXPECT_EQ(fixture::ColorBlock({Track.RailRGB, Track.SpineRGB, Track.SupportRGB}),
                  fixture::ColorBlock(SampleBlock()));
        EXPECT_EQ(Track.CurrentFile, QDir::toNativeSeparators(path));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - loop.rcd"));
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    }

    QString path;
    QByteArray image;
};

using Answer = std::function<void(QMessageBox*)>;

// Makes an answer that clicks a standard button. The box must have that button, because the
// pointer looked up is used unchecked.
Answer Click(QMessageBox::StandardButton button)
{
    // Captures by value, since the returned function is called long after this one has returned.
    return [=](QMessageBox* box) { box->button(button)->click(); };
}

// Sends the key to the box itself and not to one of its buttons, so the outcome depends on which
// button the box has as its default or escape button.
Answer PressKey(Qt::Key key)
{
    return [=](QMessageBox* box) { QTest::keyClick(box, key); };
}

// Every way to turn a question before writing down, the careless keys
// included: each must leave the file as it is.
const std::pair<const char*, Answer> Refusals[] = {
    {"No", Click(QMessageBox::No)},
    {"Return", PressKey(Qt::Key_Return)},
    {"Esc", PressKey(Qt::Key_Escape)},
};

// Saves over path through the dialog and its replace question to meet
// `question` next: refused each way, with `refused` checking that nothing was
// written, then agreed to.
void RefuseThenAgree(QAction* save, const QString& path,
                     const std::function<Answer(const Answer&)>& question,
                     const std::function<void()>& refused)
{
    // Runs the save three times, once for each refusal. The file at path must already exist,
    // otherwise the dialog would not ask to replace it and the queue would be out of step. Return
    // counts as a refusal here, so the question under test must have No as its default.
    for (const auto& [how, refuse] : Refusals) {
        SCOPED_TRACE(how);
        // A new queue for each pass, so that an answer left over from one refusal cannot serve the
        // next.
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ConfirmOverwrite())
            .Then<QMessageBox>(question(refuse));
        save->trigger();
        // Shows that the question under test really came up. Without this a save that stopped
        // early would also leave the files unchanged and pass.
        EXPECT_TRUE(answers.Done());
        refused();
    }
    // The same three boxes once more, now ending in Yes. What was written is for the caller to
    // check after the return, since it differs from test to test.
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(path))
        .Then<QMessageBox>(ConfirmOverwrite())
        .Then<QMessageBox>(question(Click(QMessageBox::Yes)));
    save->trigger();
}

// Wraps an answer: the returned function first checks the box and then passes it on to the given
// answer, which closes it. The checks therefore run for a refusal and for a Yes alike.
Answer ExpectReplaceQuestion(const QString& name, const Answer& answer)
{
    return [=](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), platform::ReplaceQuestionCaption());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(),
                  name + QStringLiteral(" already exists.\nDo you want to replace it?"));
        // The box gives its default button as a QPushButton and the button for No as a
        // QAbstractButton; the cast makes both sides the same pointer type.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                  box->button(QMessageBox::No));
        answer(box);
    };
}

// Refuses the replacement in three ways and then agrees. Only two boxes are queued for each save,
// as the dialog accepts good without a question of its own.
TEST_F(SaveRefusedTest, ACompletedNameIsAskedAboutBeforeItIsReplaced)
{
    const QString good = WriteTrack(QStringLiteral("good.rcd"), 300);
    const QByteArray goodBefore = fixture::ReadFile(good);
    // As the system's dialogs do: they look at the name as typed, "good",
    // find no such file and do not ask; the command then writes good.rcd.
    auto typeGood = [this](QFileDialog* dialog) {
        dialog->setDefaultSuffix(QString());
        ChooseFile(PathOf(QStringLiteral("good")))(dialog);
    };
    for (const auto& [how, refuse] : Refusals) {
        SCOPED_TRACE(how);
        ModalAnswers answers;
        answers.Then<QFileDialog>(typeGood).Then<QMessageBox>(
            ExpectReplaceQuestion(QStringLiteral("good.rcd"), refuse));
        Action("SaveItem")->trigger();
        EXPECT_TRUE(answers.Done());
        // A refusal must spare both sides: the file that would have been replaced, and below it
        // the state of the open track.
        EXPECT_EQ(fixture::ReadFile(good), goodBefore);
        ExpectNothingChanged();
    }

    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(typeGood).Then<QMessageBox>(
            ExpectReplaceQuestion(QStringLiteral("good.rcd"), Click(QMessageBox::Yes)));
        Action("SaveItem")->trigger();
    }
    // The block now carries the spine colour picked in SetUp, 0x123456, which proves that good.rcd
    // was written from the open track.
    EXPECT_EQ(fixture::ReadFile(good).right(36),
              fixture::ColorBlock({ColorToTrackColor(SampleRail), ColorToTrackColor(0x123456),
                                   ColorToTrackColor(SampleSupport)}));
    EXPECT_EQ(form->StatusText(), QStringLiteral("good.rcd saved"));
}

TEST_F(SaveRefusedTest, ThePathTheDialogAskedAboutIsNotAskedAgain)
{
    WriteTrack(QStringLiteral("good.rcd"), 300);
    // Typed whole, good.rcd is asked about by Qt's dialog itself, over the
    // dialog; the command then writes that very path without asking again.
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(QStringLiteral("good.rcd")))
        .Then<QMessageBox>([](QMessageBox* box) {
            // The parent tells who is asking: a box over the file dialog belongs to the dialog,
            // while the command's own question comes after the dialog has closed.
            EXPECT_NE(qobject_cast<QFileDialog*>(box->parentWidget()), nullptr);
            EXPECT_EQ(box->text(),
                      QStringLiteral("good.rcd already exists.\nDo you want to replace it?"));
            ConfirmOverwrite()(box);
        });
    Action("SaveItem")->trigger();
    // Both answers are used up, and no third is queued because the command must not ask about the
    // same path a second time.
    EXPECT_TRUE(answers.Done());
    EXPECT_EQ(form->StatusText(), QStringLiteral("good.rcd saved"));
}

TEST_F(SaveRefusedTest, TheDialogRefusesAFolderThatDoesNotExist)
{
    const QString plainFile = PathOf(QStringLiteral("plain"));
    // A plain file used as if it were a folder makes the second target, plain/copy.rcd, impossible
    // in another way than a folder that is missing.
    fixture::WriteFile(plainFile, "not a folder");
    for (const QString& target :
         {PathOf(QStringLiteral("nosuch/copy.rcd")), plainFile + QStringLiteral("/copy.rcd")}) {
        SCOPED_TRACE(target.toStdString());
        ModalAnswers answers;
        answers
            .Then<QFileDialog>([&](QFileDialog* dialog) {
                ChooseFile(target)(dialog);
                // Refused: the dialog stays up for another name.
                EXPECT_TRUE(dialog->isVisible());
                // A refused name keeps the dialog open, so it has to be rejected by hand or the
                // trigger below would never return.
                dialog->reject();
            })
            .Then<QMessageBox>([](QMessageBox* box) {
                EXPECT_EQ(box->icon(), QMessageBox::Warning);
                EXPECT_TRUE(box->text().contains(QStringLiteral("Directory not found")));
                box->accept();
            });
        Action("SaveItem")->trigger();
        EXPECT_TRUE(answers.Done());
        EXPECT_FALSE(QFileInfo::exists(target));
        ExpectNothingChanged();
    }
    // The file that stood in for a folder must not have been replaced by one or written to.
    EXPECT_EQ(fixture::ReadFile(plainFile), "not a folder");
}

// The command checks the folder again after the dialog, because not every dialog makes that check
// before it returns a name.
TEST_F(SaveRefusedTest, AMissingFolderThatGotPastTheDialogIsRefusedToo)
{
    const QString target = PathOf(QStringLiteral("nosuch/copy.rcd"));
    ModalAnswers answers;
    answers
        .Then<QFileDialog>([&](QFileDialog* dialog) {
            // As a system dialog might return it, without Qt's checks.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            // Calling done directly skips the checks made in accept. It is reached through QDialog
            // because QFileDialog declares its override protected; the call is virtual, so that
            // override still runs.
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        })
        .Then<QMessageBox>([](QMessageBox* box) {
            // This box is raised by the command after the dialog has ended, and it carries the
            // command's title.
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Save As"));
            EXPECT_TRUE(box->text().contains(QStringLiteral("Directory not found")));
            box->accept();
        });
    Action("SaveItem")->trigger();
    EXPECT_TRUE(answers.Done());
    ExpectNothingChanged();
}

TEST_F(SaveCommandTest, OtherExtensionsAreRefusedAndNothingIsWritten)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    OpenThroughDialog(path);
    // Three ways of not ending in rcd. The name loop. has an empty extension, which is refused and
    // not completed to loop.rcd; in loop.rcd.bak the last part decides.
    for (const char* name : {"loop.txt", "loop.", "loop.rcd.bak"}) {
        SCOPED_TRACE(name);
        {
            ModalAnswers answers;
            // Typed as the bare name, the way a user gives a new extension.
            answers.Then<QFileDialog>(ChooseFile(QString::fromLatin1(name)))
                .Then<QMessageBox>(
                    ExpectBox(ApplicationTitle(), QMessageBox::NoIcon,
                              QStringLiteral("File must have rcd extension to save.")));
            Action("SaveItem")->trigger();
        }
        // A refused name must leave no file, not even an empty one, and the open track keeps its
        // name and status.
        EXPECT_FALSE(QFile::exists(PathOf(QString::fromLatin1(name))));
        EXPECT_EQ(Track.CurrentFile, path);
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    }
}

TEST_F(SaveCommandTest, TargetThatCannotBeCreatedIsReportedAndChangesNothing)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    const QByteArray original = fixture::ReadFile(path);
    OpenThroughDialog(path);
    const QString target = PathOf(QStringLiteral("copy.rcd"));
    {
        ModalAnswers answers;
        answers
            .Then<QFileDialog>([&](QFileDialog* dialog) {
                // The order matters: the name has to pass the dialog while it is still free. With
                // the folder made first, the dialog would see a directory and the command would
                // never get to create the file.
                ChooseFile(target)(dialog);
                // A folder takes the name once the dialog has let it through.
                ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("copy.rcd")));
            })
            .Then<QMessageBox>(ExpectReport(QStringLiteral("Cannot create file ") + target + u'.'));
        Action("SaveItem")->trigger();
    }
    EXPECT_EQ(Track.CurrentFile, path);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - loop.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    // The folder in the way must survive, so a failed save may not remove what it finds under the
    // target name.
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_SAME_BYTES(fixture::ReadFile(path), original);
}

// The question about a version another program wrote, checked whole, then
// answered.
Answer ExpectChangedQuestion(const QString& name, const Answer& answer)
{
    return [=](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Kelmora"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(),
                  name + QStringLiteral(" has changed since it was opened.\n"
                                        "Do you want to put the new colors into it as it is now?\n"
                                        "Replace puts the track as it was opened, with the new "
                                        "colors, in its place."));
        QStringList buttons;
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // Button order differs between platforms, so the labels are sorted before they are
        // compared. The ampersand sorts before letters, which puts &Replace and &Yes ahead of
        // Cancel.
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"&Replace", "&Yes", "Cancel"}));
        // Return therefore merges and Esc cancels; the tests that press those keys rely on both.
        EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::Yes);
        EXPECT_EQ(box->standardButton(box->escapeButton()), QMessageBox::Cancel);
        answer(box);
    };
}

// Finds a button by its label, for buttons that are not among Qt's standard ones. The text must
// match exactly, including the ampersand of the shortcut.
Answer ClickText(const QString& text)
{
    return [=](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                // Returns at once, since the click has already answered the box and running on
                // would report a missing button.
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        // Closes the box even after the failure, so that the test ends with a message instead of
        // waiting in a modal loop.
        box->reject();
    };
}

// In the question about a changed file, Yes stands for putting the new colours into the version on
// disk.
Answer Merge()
{
    return Click(QMessageBox::Yes);
}

Answer Replace()
{
    return ClickText(QStringLiteral("&Replace"));
}

// Builds the expected result of a merge: the file with its tail exchanged. For 1200 bytes and a
// block of 36 it keeps the first 1164. The file must be at least as long as the block.
QByteArray WithBlock(const QByteArray& file, const QByteArray& block)
{
    return file.left(file.size() - block.size()) + block;
}

// Another program (the game) saved the track after it was opened here: Yes,
// the careless answer, puts the new colours into its version and keeps the
// rest; Replace writes the track as opened; Cancel writes nothing.
TEST_F(SaveCommandTest, AFileChangedSinceItWasOpenedKeepsItsBytesUnlessReplaced)
{
    const QString path = PathOf(QStringLiteral("loop.rcd"));
    // 1200 bytes against the 900 of the opened track, so that the two versions can be told apart
    // by size as well as by content.
    const QByteArray theirs = fixture::TrackImage(1200, 31, SampleBlock());
    enum Outcome
    {
        Merged,
        Replaced,
        Refused
    };
    const struct
    {
        const char* How;
        Answer Press;
        Outcome Then;
    } cases[] = {
        {"Yes", Merge(), Merged},
        {"Return", PressKey(Qt::Key_Return), Merged},
        {"Replace", Replace(), Replaced},
        {"Cancel", Click(QMessageBox::Cancel), Refused},
        {"Esc", PressKey(Qt::Key_Escape), Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.How);
        // Written and opened anew in each pass, because the pass before may have left a merged or
        // replaced file and another image in memory.
        WriteTrack(QStringLiteral("loop.rcd"), 900);
        OpenThroughDialog(path);
        Track.SpineColor = 0x123456; // picked
        // Written after the open, which is what makes it a change by someone else. In the other
        // order it would simply be the opened version.
        fixture::WriteFile(path, theirs);
        {
            ModalAnswers answers;
            answers.Then<QFileDialog>(ChooseFile(path))
                .Then<QMessageBox>(ConfirmOverwrite())
                .Then<QMessageBox>(ExpectChangedQuestion(QStringLiteral("loop.rcd"), c.Press));
            Action("SaveItem")->trigger();
            EXPECT_TRUE(answers.Done());
        }
        const QByteArray block =
            fixture::ColorBlock({ColorToTrackColor(SampleRail), ColorToTrackColor(0x123456),
                                 ColorToTrackColor(SampleSupport)});
        switch (c.Then) {
        case Merged:
            // All 1164 leading bytes come from the other program's version and only the 36 at the
            // end from here.
            EXPECT_SAME_BYTES(fixture::ReadFile(path), WithBlock(theirs, block));
            // The merged file is the image now, and no change of anyone else's.
            EXPECT_SAME_BYTES(fixture::Image(Track), WithBlock(theirs, block));
            break;
        case Replaced:
            // The size shows which track was written: 900 bytes is the one opened here, 1200 would
            // be the other program's.
            EXPECT_EQ(fixture::ReadFile(path).size(), 900);
            EXPECT_SAME_BYTES(fixture::ReadFile(path), fixture::Image(Track));
            EXPECT_SAME_BYTES(fixture::ReadFile(path).right(36), block);
            break;
        case Refused:
            EXPECT_SAME_BYTES(fixture::ReadFile(path), theirs);
            EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
            // Goes on with the next case of the loop, past the checks below, which hold only after
            // a save that wrote something.
            continue;
        }
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
        ModalAnswers again;
        // Saving again at once must bring only the usual replace question. The save has to take
        // what it wrote as the new known version, or it would report its own write as a foreign
        // change.
        again.Then<QFileDialog>(ChooseFile(path)).Then<QMessageBox>(ConfirmOverwrite());
        Action("SaveItem")->trigger();
    }
}

// Where the file as it is now holds no colours, there is nothing to put them
// into: only replacing it is asked, and the careless answer is No.
TEST_F(SaveCommandTest, AChangedFileTooShortForColoursIsReplacedOnlyWhenConfirmed)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    OpenThroughDialog(path);
    // 20 bytes cannot hold a block of 36, so there is no place to merge the colours into.
    const QByteArray theirs = fixture::RandomBytes(20, 31);
    fixture::WriteFile(path, theirs);
    // Turns an answer into a checked question, the shape RefuseThenAgree needs to ask it once for
    // each refusal and once for Yes.
    const auto question = [&](const Answer& answer) {
        return [=](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Kelmora"));
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->text(), QStringLiteral("loop.rcd has changed since it was opened.\n"
                                                  "Do you want to replace it?"));
            // With no merge possible there is no third button, and Yes here means replacing the
            // whole file.
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
            answer(box);
        };
    };
    RefuseThenAgree(Action("SaveItem"), path, question, [&] {
        EXPECT_EQ(fixture::ReadFile(path), theirs);
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    });
    EXPECT_EQ(fixture::ReadFile(path), fixture::Image(Track));
    // The other program's 20 bytes are gone and the track as opened, 900 bytes, stands in their
    // place.
    EXPECT_EQ(fixture::ReadFile(path).size(), 900);
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
}

// The game saves again while the question is open: the version the user agreed
// to is not the one on disk any more, so the question comes again, whichever
// way the user said yes.
TEST_F(SaveCommandTest, AVersionWrittenWhileTheQuestionIsOpenIsAskedAboutAgain)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    OpenThroughDialog(path);
    fixture::WriteFile(path, fixture::TrackImage(1200, 32, SampleBlock()));
    const QByteArray later = fixture::TrackImage(1300, 33, SampleBlock());
    const QByteArray latest = fixture::TrackImage(1400, 34, SampleBlock());
    // Runs the given write while the box is open and only then answers it, so the user's reply
    // refers to a version that is already outdated.
    const auto changed = [](const std::function<void()>& meanwhile, const Answer& answer) {
        return ExpectChangedQuestion(QStringLiteral("loop.rcd"), [=](QMessageBox* box) {
            meanwhile();
            answer(box);
        });
    };
    {
        ModalAnswers answers;
        // The disk goes from 1200 to 1300 bytes during the first question and to 1400 during the
        // second. Neither the merge nor the replacement may go through, and the third question is
        // cancelled.
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ConfirmOverwrite())
            .Then<QMessageBox>(changed([&] { fixture::WriteFile(path, later); }, Merge()))
            // Asked again, and again written meanwhile.
            .Then<QMessageBox>(changed([&] { fixture::WriteFile(path, latest); }, Replace()))
            .Then<QMessageBox>(changed([] {}, Click(QMessageBox::Cancel)));
        Action("SaveItem")->trigger();
        EXPECT_TRUE(answers.Done());
    }
    // Cancel leaves the newest version as it is, with nothing written from the two earlier
    // agreements.
    EXPECT_SAME_BYTES(fixture::ReadFile(path), latest);
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    {
        ModalAnswers answers;
        // Nothing changes during this question, so one Yes is enough. The question comes again at
        // all because the cancelled save did not accept the new version as known.
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ConfirmOverwrite())
            .Then<QMessageBox>(changed([] {}, Merge()));
        Action("SaveItem")->trigger();
    }
    EXPECT_SAME_BYTES(fixture::ReadFile(path), WithBlock(latest, fixture::Image(Track).right(36)));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
}

#if !defined(Q_OS_WIN)
// The opened track was swapped for a link to another file of the same bytes:
// the question names the file that would be written, and only Yes writes it.
TEST_F(SaveCommandTest, ANameThatNowLeadsElsewhereIsAskedAboutByWhereItLeads)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    OpenThroughDialog(path);
    const QString other = PathOf(QStringLiteral("other.rcd"));
    const QByteArray before = fixture::ReadFile(path);
    // The link leads to the very same bytes, so comparing contents finds no change. Only the place
    // differs, and that alone must raise the question.
    ASSERT_TRUE(QFile::rename(path, other));
    ASSERT_TRUE(QFile::link(other, path));
    // The canonical path has all links resolved, including any in the path of the test folder
    // itself, as the text of the question does.
    const QString shown = QDir::toNativeSeparators(QFileInfo(other).canonicalFilePath());
    const auto question = [&](const Answer& answer) {
        return [=](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("loop.rcd now leads to %1.\n"
                                                  "Do you want to save it there?")
                                       .arg(shown));
            EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
            answer(box);
        };
    };
    RefuseThenAgree(Action("SaveItem"), path, question, [&] {
        EXPECT_SAME_BYTES(fixture::ReadFile(other), before);
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    });
    EXPECT_SAME_BYTES(fixture::ReadFile(other), fixture::Image(Track));
    // The save must write through the link and not put a regular file in its place.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved to ") + shown);
}
#endif

// A save under a new name takes that name's route: saving there again is no
// change of place.
TEST_F(SaveCommandTest, ASavedCopyIsSavedAgainWithoutAQuestionOfPlace)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd"), 800));
    const QString copy = PathOf(QStringLiteral("copy.rcd"));
    {
        ModalAnswers answers;
        // The first save creates the copy, so the dialog has nothing to ask about.
        answers.Then<QFileDialog>(ChooseFile(copy));
        Action("SaveItem")->trigger();
    }
    ASSERT_EQ(form->StatusText(), QStringLiteral("copy.rcd saved"));
    Track.SpineColor = 0x123456;
    ModalAnswers answers;
    // Two answers only: neither a question of place nor one about a changed file may follow,
    // though the track was first opened from loop.rcd.
    answers.Then<QFileDialog>(ChooseFile(copy)).Then<QMessageBox>(ConfirmOverwrite());
    Action("SaveItem")->trigger();
    EXPECT_TRUE(answers.Done());
    EXPECT_SAME_BYTES(fixture::ReadFile(copy), fixture::Image(Track));
    EXPECT_EQ(fixture::Image(Track).right(36),
              fixture::ColorBlock({ColorToTrackColor(SampleRail), ColorToTrackColor(0x123456),
                                   ColorToTrackColor(SampleSupport)}));
}

#if !defined(Q_OS_WIN)
// The name the dialog returns, completed by the command, which then asks
// whether to replace it itself.
std::function<void(QFileDialog*)> TypeBareName(const QString& path)
{
    return [path](QFileDialog* dialog) {
        dialog->setDefaultSuffix(QString());
        ChooseFile(path)(dialog);
    };
}

// A track opened through a link of the user's own: the status line and every
// question name the file that is read and written.
TEST_F(SaveCommandTest, ANameLeadingThroughALinkIsShownWithTheFileItLeadsTo)
{
    const QString other = WriteTrack(QStringLiteral("other.rcd"), 900);
    const QString path = PathOf(QStringLiteral("loop.rcd"));
    // The link's target is relative, so it is resolved from the folder the link lies in.
    ASSERT_TRUE(QFile::link(QStringLiteral("other.rcd"), path));
    const QString target = QDir::toNativeSeparators(QFileInfo(other).canonicalFilePath());
    OpenThroughDialog(path);
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded from ") + target);
    Track.SpineColor = 0x123456;
    const QByteArray theirs = fixture::TrackImage(1200, 37, SampleBlock());
    // Changes the file behind the link while the link stays the same, so the question to expect is
    // the one about contents and not the one about place.
    fixture::WriteFile(other, theirs);
    // Questions show the typed name together with its target, while the status line uses the
    // shorter forms loaded from and saved to.
    const QString shown = QStringLiteral("loop.rcd (leads to %1)").arg(target);
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(TypeBareName(PathOf(QStringLiteral("loop"))))
            .Then<QMessageBox>([&](QMessageBox* box) {
                EXPECT_EQ(box->windowTitle(), platform::ReplaceQuestionCaption());
                EXPECT_EQ(box->text(),
                          shown + QStringLiteral(" already exists.\nDo you want to replace it?"));
                Click(QMessageBox::Yes)(box);
            })
            .Then<QMessageBox>(ExpectChangedQuestion(shown, Merge()));
        Action("SaveItem")->trigger();
        EXPECT_TRUE(answers.Done());
    }
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved to ") + target);
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    // The merge lands in the target: 1164 bytes of the other version followed by the block with
    // the picked colour.
    EXPECT_SAME_BYTES(fixture::ReadFile(other), WithBlock(theirs, fixture::Image(Track).right(36)));
}

// The folder of the track was replaced by another real one at the same path:
// the question says so, rather than that the name "now leads to" itself.
TEST_F(SaveCommandTest, AnotherFolderAtTheSamePathIsAskedAboutAsSuch)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d")));
    const QString path = WriteTrack(QStringLiteral("d/loop.rcd"), 900);
    const QByteArray before = fixture::ReadFile(path);
    OpenThroughDialog(path);
    // Swaps the folder and then restores a file with the same name and bytes. Path and contents
    // both match the opened track, so only the identity of the folder can show the difference.
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("d"), QStringLiteral("d.old")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d")));
    fixture::WriteFile(path, before);
    const QString folder = QDir::toNativeSeparators(QFileInfo(PathOf("d")).canonicalFilePath());
    const auto question = [&](const Answer& answer) {
        return [=](QMessageBox* box) {
            EXPECT_EQ(box->text(),
                      QStringLiteral("loop.rcd is now in another folder at the same path, %1.\n"
                                     "Do you want to save it there?")
                          .arg(folder));
            EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
            answer(box);
        };
    };
    Track.SpineColor = 0x123456;
    RefuseThenAgree(Action("SaveItem"), path, question, [&] {
        EXPECT_SAME_BYTES(fixture::ReadFile(path), before);
        EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    });
    EXPECT_SAME_BYTES(fixture::ReadFile(path), fixture::Image(Track));
    // The file in the folder moved aside is the one that was opened. It must keep its old colours,
    // as the user agreed to save in the new folder.
    EXPECT_SAME_BYTES(fixture::ReadFile(PathOf(QStringLiteral("d.old/loop.rcd"))), before);
    // No target is named here, because the path does not lead through a link.
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
}

// The name becomes a link while the command asks whether to replace the file:
// the save itself finds it and asks, and Yes is kept, so that the question
// neither comes back in this save nor in the next.
TEST_F(SaveCommandTest, YesToANewPlaceFoundDuringTheSaveIsKept)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    OpenThroughDialog(path);
    const QString other = PathOf(QStringLiteral("other.rcd"));
    Track.SpineColor = 0x123456;
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(TypeBareName(PathOf(QStringLiteral("loop"))))
            .Then<QMessageBox>([&](QMessageBox* box) {
                // The swap happens inside the command's own replace question, after the name has
                // left the dialog, so only the save itself can still notice the new place.
                ASSERT_TRUE(QFile::rename(path, other));
                ASSERT_TRUE(QFile::link(QStringLiteral("other.rcd"), path));
                Click(QMessageBox::Yes)(box);
            })
            .Then<QMessageBox>([&](QMessageBox* box) {
                EXPECT_TRUE(box->text().startsWith(QStringLiteral("loop.rcd now leads to ")));
                Click(QMessageBox::Yes)(box);
            });
        Action("SaveItem")->trigger();
        EXPECT_TRUE(answers.Done());
    }
    const QString target = QDir::toNativeSeparators(QFileInfo(other).canonicalFilePath());
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved to ") + target);
    EXPECT_SAME_BYTES(fixture::ReadFile(other), fixture::Image(Track));

    // Another colour makes the second save write different bytes, so the last comparison cannot
    // pass on what the first save left.
    Track.SpineColor = 0x654321;
    ModalAnswers answers;
    // No answer for a question of place is queued: the Yes given above must still count.
    answers.Then<QFileDialog>(ChooseFile(path)).Then<QMessageBox>(ConfirmOverwrite());
    Action("SaveItem")->trigger();
    EXPECT_TRUE(answers.Done());
    EXPECT_SAME_BYTES(fixture::ReadFile(other), fixture::Image(Track));
}

// The game writes a third version while the new colours go into the second:
// that one is not written over but asked about, and Yes then keeps it too.
TEST_F(SaveCommandTest, AVersionWrittenWhileTheColoursGoInIsAskedAboutAgain)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    OpenThroughDialog(path);
    Track.SpineColor = 0x123456;
    fixture::WriteFile(path, fixture::TrackImage(1200, 38, SampleBlock()));
    const QByteArray third = fixture::TrackImage(1500, 39, SampleBlock());
    platform::PosixCalls calls = platform::PosixCalls::System();
    int writes = 0;
    // Replaces one system call so that the foreign write falls at an exact moment: the save has
    // begun to write its merge of the 1200-byte version when the 1500-byte one appears.
    calls.pwrite = [&](int fd, const void* data, std::size_t size, off_t at) {
        // Only the first call brings in the third version. Doing so on every write would change
        // the file under each new attempt, and the question would never stop coming.
        if (writes++ == 0)
            fixture::WriteFile(path, third);
        // Forwards to a fresh system table and not to calls, whose pwrite is this very function
        // and would call itself without end.
        return platform::PosixCalls::System().pwrite(fd, data, size, at);
    };
    // Installed only after the replacement is in place, and kept for the rest of the test so that
    // both attempts of the save go through it.
    const platform::PosixCallsOverride use(calls);
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ConfirmOverwrite())
            .Then<QMessageBox>(ExpectChangedQuestion(QStringLiteral("loop.rcd"), Merge()))
            .Then<QMessageBox>(ExpectChangedQuestion(QStringLiteral("loop.rcd"), Merge()));
        Action("SaveItem")->trigger();
        EXPECT_TRUE(answers.Done());
    }
    // More than one write means that the save tried again after the second Yes and did not stop at
    // the interrupted attempt.
    EXPECT_GT(writes, 1);
    const QByteArray block =
        fixture::ColorBlock({ColorToTrackColor(SampleRail), ColorToTrackColor(0x123456),
                             ColorToTrackColor(SampleSupport)});
    // The result is the third version with 1464 of its bytes kept and the new block at the end;
    // nothing of the 1200-byte version remains.
    EXPECT_SAME_BYTES(fixture::ReadFile(path), WithBlock(third, block));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
}
#endif

// A track of 20 bytes is shorter than the colour block. It must be copied as it is, with no block
// appended and no bytes overwritten.
TEST_F(SaveCommandTest, ShortFileIsStoredUnchanged)
{
    const QString path = WriteTrack(QStringLiteral("short.rcd"), 20);
    OpenThroughDialog(path);
    const QString copy = PathOf(QStringLiteral("copy.rcd"));
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(copy));
    Action("SaveItem")->trigger();
    EXPECT_SAME_BYTES(fixture::ReadFile(copy), fixture::ReadFile(path));
}

} // namespace
} // namespace gui
