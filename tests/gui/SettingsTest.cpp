#include "MainWindowFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace gui {
namespace {

constexpr char ProbeVariable[] = "PLUMBRIGHT_SETTINGS_PROBE";

// Everything a user does that Qt would like to remember: a custom colour, a
// folder visited in the open and save dialogs.
using SettingsProbe = MainWindowTest;

TEST_F(SettingsProbe, UseEveryDialog)
{
    if (qEnvironmentVariableIsEmpty(ProbeVariable))
        GTEST_SKIP() << "run by SettingsTest in a process of its own";
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    OpenThroughDialog(path);
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>([](QColorDialog* dialog) {
            dialog->setCurrentColor(QColor(1, 2, 3));
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text().contains(QStringLiteral("Custom")))
                    button->click();
            }
            EXPECT_EQ(QColorDialog::customColor(0), QColor(1, 2, 3));
            ChooseColor(QColor(1, 2, 3))(dialog);
        });
        Press("Spine", Qt::LeftButton);
    }
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(PathOf(QStringLiteral("copy.rcd"))));
    Action("SaveItem")->trigger();
    EXPECT_TRUE(QFile::exists(PathOf(QStringLiteral("copy.rcd"))));
}

QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

TEST(SettingsTest, AWholeSessionWritesNoSettings)
{
    if (!qEnvironmentVariableIsEmpty(ProbeVariable))
        GTEST_SKIP();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ProbeVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());

    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SettingsProbe.UseEveryDialog")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QByteArray output = probe.readAll();
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(FilesUnder(home.path()), QStringList());
}

} // namespace
} // namespace gui
