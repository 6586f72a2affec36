#include "MainWindowFixture.h"
#include "QtPrinters.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#ifdef Q_OS_WIN
#include <shlobj.h>
// The colour dialog's Windows macro would rename the test's own helper.
#undef ChooseColor
#endif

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

// Every file below folder, not counting what links lead elsewhere (Wine links
// a profile's Desktop or Templates to the Unix home).
QStringList FilesUnder(const QString& folder, const QStringList& except = {})
{
    QStringList files;
    const QString root = QDir(folder).canonicalPath();
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QFileInfo entry(it.nextFileInfo());
        const QString real = entry.canonicalFilePath();
        if (!real.startsWith(root + u'/') || except.contains(real))
            continue;
        if (entry.isDir())
            files << FilesUnder(real, except);
        else
            files << real;
    }
    return files;
}

// Runs the probe in a process of its own with the given environment; fails
// unless it ran and passed.
void RunProbe(QProcessEnvironment environment)
{
    environment.insert(QString::fromLatin1(ProbeVariable), QStringLiteral("1"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SettingsProbe.UseEveryDialog")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QByteArray output = probe.readAll();
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

#ifdef Q_OS_WIN

// Where the system keeps the folder, asked of the system itself: the APPDATA
// variables are not set everywhere (Wine leaves them out), and an empty path
// would have the walk below search the working folder instead.
QString KnownFolder(const KNOWNFOLDERID& id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

// What Qt's dialogs would leave: their key in the registry, files in AppData.
QStringList Traces()
{
    QStringList traces;
    const QSettings software(QStringLiteral(R"(HKEY_CURRENT_USER\Software)"),
                             QSettings::NativeFormat);
    if (software.childGroups().contains(QStringLiteral("QtProject"), Qt::CaseInsensitive))
        traces << QStringLiteral(R"(HKEY_CURRENT_USER\Software\QtProject)");
    const QString temp = QDir(QDir::tempPath()).canonicalPath();
    for (const KNOWNFOLDERID* folder : {&FOLDERID_RoamingAppData, &FOLDERID_LocalAppData}) {
        const QString known = KnownFolder(*folder);
        const QString path = known.isEmpty() ? QString() : QDir(known).canonicalPath();
        EXPECT_FALSE(path.isEmpty()) << "no AppData folder to look in";
        if (!path.isEmpty())
            // The system's own folder is left out: Wine links some of its
            // folders into the Unix home, which no canonical path reveals.
            traces << FilesUnder(path, {temp, path + QStringLiteral("/Microsoft")});
    }
    return traces;
}

TEST(SettingsTest, AWholeSessionWritesNoSettings)
{
    if (!qEnvironmentVariableIsEmpty(ProbeVariable))
        GTEST_SKIP();
    const QStringList before = Traces();
    ASSERT_FALSE(before.contains(QStringLiteral(R"(HKEY_CURRENT_USER\Software\QtProject)")))
        << "another program left Qt's settings; the test cannot tell ours apart";
    ASSERT_NO_FATAL_FAILURE(RunProbe(QProcessEnvironment::systemEnvironment()));
    EXPECT_EQ(Traces(), before);
}

#else

TEST(SettingsTest, AWholeSessionWritesNoSettings)
{
    if (!qEnvironmentVariableIsEmpty(ProbeVariable))
        GTEST_SKIP();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    ASSERT_NO_FATAL_FAILURE(RunProbe(environment));
    EXPECT_EQ(FilesUnder(home.path()), QStringList());
}

#endif

} // namespace
} // namespace gui
