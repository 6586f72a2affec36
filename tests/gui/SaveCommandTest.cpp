#include "Application.h"
#include "MainWindowFixture.h"
#include "ScreenColor.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace gui {
namespace {

using SaveCommandTest = MainWindowTest;

QString NameField(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
}

TEST_F(SaveCommandTest, ProposesTheOpenFileAndSavesTheNewColours)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 5000);
    const QByteArray original = fixture::ReadFile(path);
    OpenThroughDialog(path);
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(QColor(0x12, 0x34, 0x56)));
        Press("Spine", Qt::LeftButton);
    }
    {
        ModalAnswers answers;
        answers
            .Then<QFileDialog>([&](QFileDialog* dialog) {
                EXPECT_EQ(dialog->objectName(), QStringLiteral("SaveDialog"));
                EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
                EXPECT_EQ(QDir(dialog->directory()), QDir(dir.path()));
                EXPECT_EQ(NameField(dialog), QStringLiteral("loop"));
                EXPECT_EQ(dialog->nameFilters(),
                          QStringList({QStringLiteral("Ultra Coaster 3D track files (*.rcd)"),
                                       QStringLiteral("All Files (*.*)")}));
                EXPECT_EQ(dialog->selectedNameFilter(), dialog->nameFilters().first());
                EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("rcd"));
                EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
                ChooseFile(path)(dialog);
            })
            .Then<QMessageBox>(ConfirmOverwrite());
        QTest::mouseClick(Button("SaveBtn"), Qt::LeftButton);
    }
    const QByteArray saved = fixture::ReadFile(path);
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_SAME_BYTES(saved.left(saved.size() - 36), original.left(original.size() - 36));
    EXPECT_SAME_BYTES(saved.right(36), fixture::ColorBlock({ColorToTrackColor(SampleRail),
                                                            ColorToTrackColor(0x563412),
                                                            ColorToTrackColor(SampleSupport)}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - loop.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));
}

TEST_F(SaveCommandTest, SaveAsCopyMovesTheProposalToTheCopy)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 800);
    const QByteArray original = fixture::ReadFile(path);
    OpenThroughDialog(path);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Other")));
    const QString copy = PathOf(QStringLiteral("Other/copy.rcd"));
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(copy));
        Action("SaveItem")->trigger();
    }
    EXPECT_SAME_BYTES(fixture::ReadFile(copy), original); // unchanged colours save the same block
    EXPECT_SAME_BYTES(fixture::ReadFile(path), original);
    EXPECT_EQ(Track.CurrentFile, copy);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - copy.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("copy.rcd saved"));

    ModalAnswers again;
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
    // Take the dialog's own suffix out of play to see the command complete it.
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>([&](QFileDialog* dialog) {
            dialog->setDefaultSuffix(QString());
            ChooseFile(PathOf(QStringLiteral("loop2")))(dialog);
        });
        Action("SaveItem")->trigger();
    }
    EXPECT_TRUE(QFile::exists(PathOf(QStringLiteral("loop2.rcd"))));
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("loop2"))));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop2.rcd saved"));
}

TEST_F(SaveCommandTest, OtherExtensionsAreRefusedAndNothingIsWritten)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    OpenThroughDialog(path);
    for (const char* name : {"loop.txt", "loop.", "loop.rcd.bak"}) {
        SCOPED_TRACE(name);
        {
            ModalAnswers answers;
            answers.Then<QFileDialog>(ChooseFile(PathOf(QString::fromLatin1(name))))
                .Then<QMessageBox>(
                    ExpectBox(platform::ApplicationTitle(), QMessageBox::NoIcon,
                              QStringLiteral("File must have rcd extension to save.")));
            Action("SaveItem")->trigger();
        }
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
    const QString plainFile = PathOf(QStringLiteral("plain"));
    fixture::WriteFile(plainFile, "not a folder");
    const QString target = plainFile + QStringLiteral("/copy.rcd");
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(target))
            .Then<QMessageBox>(ExpectReport(QStringLiteral("Cannot create file ") + target + u'.'));
        Action("SaveItem")->trigger();
    }
    EXPECT_EQ(Track.CurrentFile, path);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - loop.rcd"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    EXPECT_SAME_BYTES(fixture::ReadFile(plainFile), "not a folder");
    EXPECT_SAME_BYTES(fixture::ReadFile(path), original);
}

// Another program (the game) saved the track after it was opened here.
TEST_F(SaveCommandTest, FileChangedSinceItWasOpenedIsReplacedOnlyWhenConfirmed)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 900);
    OpenThroughDialog(path);
    const QByteArray theirs = fixture::TrackImage(1200, 31, SampleBlock());
    fixture::WriteFile(path, theirs);
    const auto question = [&](bool replace) {
        return [=](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Kelmora"));
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->text(), QStringLiteral("loop.rcd has changed since it was opened.\n"
                                                  "Do you want to replace it?"));
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
            if (replace)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, Qt::Key_Return);
        };
    };
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ConfirmOverwrite())
            .Then<QMessageBox>(question(false));
        Action("SaveItem")->trigger();
    }
    EXPECT_EQ(fixture::ReadFile(path), theirs);
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd loaded"));
    {
        ModalAnswers answers;
        answers.Then<QFileDialog>(ChooseFile(path))
            .Then<QMessageBox>(ConfirmOverwrite())
            .Then<QMessageBox>(question(true));
        Action("SaveItem")->trigger();
    }
    EXPECT_EQ(fixture::ReadFile(path), fixture::Image(Track));
    EXPECT_EQ(fixture::ReadFile(path).size(), 900);
    EXPECT_EQ(form->StatusText(), QStringLiteral("loop.rcd saved"));

    // What was just saved is no change of anyone else's.
    ModalAnswers again;
    again.Then<QFileDialog>(ChooseFile(path)).Then<QMessageBox>(ConfirmOverwrite());
    Action("SaveItem")->trigger();
}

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
