#include "WindowArgument.h"

#include "DrivenProgram.h"
#include "MainWindowFixture.h"
#include "PathPieces.h"
#include "QtPrinters.h"
#include "Wait.h"

#ifndef Q_OS_WIN
#include "posix/Calls.h"
#endif

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStringDecoder>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace gui {
namespace {

QList<platform::TArgument> Arguments(const QStringList& texts)
{
    QList<platform::TArgument> given;
    for (const QString& text : texts)
        given.append(platform::TArgument(text));
    return given;
}

class WindowArgumentTest : public MainWindowTest
{
protected:
    // Hands the arguments over as main() does, lets the queued open run and
    // gives back what was printed on stderr.
    std::string Start(const QList<platform::TArgument>& given, ModalAnswers& answers)
    {
        testing::internal::CaptureStderr();
        OpenWindowArgument(*form, given);
        std::string printed = testing::internal::GetCapturedStderr();
        QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
        EXPECT_TRUE(WaitFor([&] { return answers.Done(); }));
        return printed;
    }

    std::string Start(const QStringList& given, ModalAnswers& answers)
    {
        return Start(Arguments(given), answers);
    }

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

TEST_F(WindowArgumentTest, OneTrackOpensAsIfDropped)
{
    form->SetStatusText(QStringLiteral("old message"));
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    ModalAnswers noDialogs;
    EXPECT_EQ(Start({path}, noDialogs), "");
    ExpectOpened(QStringLiteral("loop.rcd"));
}

TEST_F(WindowArgumentTest, ARelativePathIsTakenFromTheCurrentFolder)
{
    WriteTrack(QStringLiteral("Loop.RCD"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ModalAnswers noDialogs;
    const std::string printed = Start({QStringLiteral("Loop.RCD")}, noDialogs);
    QDir::setCurrent(before);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - Loop.RCD"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Loop.RCD loaded"));
    EXPECT_TRUE(QFileInfo(Track.CurrentFile).isAbsolute()) << Track.CurrentFile.toStdString();
    EXPECT_EQ(QFileInfo(Track.CurrentFile).canonicalFilePath(),
              QFileInfo(PathOf(QStringLiteral("Loop.RCD"))).canonicalFilePath());
}

TEST_F(WindowArgumentTest, ARefusedOrFailingTrackLeavesTheEmptyDocument)
{
    const QString wrong = WriteTrack(QStringLiteral("loop.rcd.bak"));
    {
        ModalAnswers answers;
        answers.Then<QMessageBox>(ExpectBox(QStringLiteral("Error"), QMessageBox::Critical,
                                            QStringLiteral("Unrecognized file extension")));
        EXPECT_EQ(Start({wrong}, answers), "");
        ExpectEmptyDocument();
    }
    const QString missing = PathOf(QStringLiteral("gone.rcd"));
    ModalAnswers answers;
    answers.Then<QMessageBox>(ExpectReport(QStringLiteral("Cannot open file ") +
                                           QDir::toNativeSeparators(missing) + u'.'));
    EXPECT_EQ(Start({missing}, answers), "");
    ExpectEmptyDocument();
}

TEST_F(WindowArgumentTest, AfterDashDashTheOneTrackOpensEvenWithADash)
{
    const QString dash = WriteTrack(QStringLiteral("-dash.rcd"));
    ModalAnswers noDialogs;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const std::string printed =
        Start({QStringLiteral("--"), QStringLiteral("-dash.rcd")}, noDialogs);
    QDir::setCurrent(before);
    EXPECT_EQ(printed, "");
    ExpectOpened(QStringLiteral("-dash.rcd"));
    ASSERT_FALSE(dash.isEmpty());
}

// Names are bytes here, as argv hands them over; each file's rail colour tells
// which one was opened.
struct FileRow
{
    const char* What;
    const char* NotOnWindows; // why the case cannot arise there, or nullptr
    // In the test's folder: "a/" a folder, "a>b" a link a to b, else a track.
    std::vector<std::string> Layout;
    std::string Folder;   // the current folder, in the test's folder
    std::string Argument; // one starting with '/' is taken under the test's folder
    std::string Opened;   // the track that must be opened, or "" for the report
    std::string Shown;    // the path the program shows, in the test's folder
};

void PrintTo(const FileRow& row, std::ostream* os)
{
    *os << row.What;
}

const FileRow FileRows[] = {
    {"Absolute",
     nullptr,
     {"abs.rcd", "sub/", "sub/abs.rcd"},
     "sub",
     "/abs.rcd",
     "abs.rcd",
     "abs.rcd"},
    {"Relative",
     nullptr,
     {"plain.rcd", "sub/", "sub/plain.rcd"},
     "sub",
     "plain.rcd",
     "sub/plain.rcd",
     "sub/plain.rcd"},
    {"RelativeWithAccents",
     nullptr,
     {"Caf\xC3\xA9.rcd"},
     "",
     "Caf\xC3\xA9.rcd",
     "Caf\xC3\xA9.rcd",
     "Caf\xC3\xA9.rcd"},
    // Qt drops a byte order mark at the start of a text, not further in.
    {"ByteOrderMarkFirst",
     nullptr,
     {"\xEF\xBB\xBFt.rcd", "t.rcd"},
     "",
     "\xEF\xBB\xBFt.rcd",
     "\xEF\xBB\xBFt.rcd",
     "\xEF\xBB\xBFt.rcd"},
    // The kernel's "..": the parent of the link's target, not of the link. The
    // folder is shown as the kernel reached it, so that no later cleaning of
    // the text takes the file beside the link instead.
    {"DotDotAfterALink",
     "Windows takes \"..\" out of a path by its text before it follows links",
     {"real/", "real/sub/", "real/t.rcd", "t.rcd", "link>real/sub"},
     "",
     "link/../t.rcd",
     "real/t.rcd",
     "real/t.rcd"},
    // A folder whose name only begins with two dots is no "..".
    {"FolderNamedDotDotAndMore",
     nullptr,
     {"..x/", "..x/t.rcd", "t.rcd"},
     "",
     "..x/t.rcd",
     "..x/t.rcd",
     "..x/t.rcd"},
    // Qt would read each of these as the name of the second file.
    {"NameNotUtf8",
     "Windows hands over UTF-16, which Qt reads exactly",
     {"caf\xE9.rcd", "caf\xEF\xBF\xBD.rcd"},
     "",
     "caf\xE9.rcd",
     "",
     "caf\xE9.rcd"},
    {"AbsoluteNameNotUtf8",
     "Windows hands over UTF-16, which Qt reads exactly",
     {"caf\xE9.rcd", "caf\xEF\xBF\xBD.rcd"},
     "",
     "/caf\xE9.rcd",
     "",
     "caf\xE9.rcd"},
    {"CurrentFolderNotUtf8",
     "Windows keeps its current folder in UTF-16, which Qt reads exactly",
     {"d\xE9/", "d\xE9/t.rcd", "d\xEF\xBF\xBD/", "d\xEF\xBF\xBD/t.rcd"},
     "d\xE9",
     "t.rcd",
     "",
     "d\xE9/t.rcd"},
};

constexpr bool OnWindows = platform::HostPathSyntax == platform::PathSyntax::Windows;

// Qt's reading of the bytes, but with a byte order mark kept wherever it is.
QString TextOf(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Bytes where the system names files by bytes; Windows names them in UTF-16.
std::filesystem::path NativePath(const std::string& bytes)
{
    if (OnWindows)
        return {TextOf(bytes).toStdWString()};
    return {bytes};
}

QByteArray ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Changes the current folder for the test's life.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::filesystem::path& folder)
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(before_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path before_ = std::filesystem::current_path();
};

// Qt's temporary folder cannot remove names it cannot read.
class RemovedContents
{
public:
    explicit RemovedContents(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~RemovedContents()
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
            std::filesystem::remove_all(entry.path(), error);
    }
    RemovedContents(const RemovedContents&) = delete;
    RemovedContents& operator=(const RemovedContents&) = delete;

private:
    std::filesystem::path folder_;
};

class WindowArgumentFileTest : public WindowArgumentTest,
                               public testing::WithParamInterface<FileRow>
{};

TEST_P(WindowArgumentFileTest, TheArgumentNamesTheFileTheSystemWouldOpen)
{
    const FileRow& row = GetParam();
    if (OnWindows && row.NotOnWindows)
        GTEST_SKIP() << row.NotOnWindows;
    // As the kernel names it, which a folder reached through ".." is shown by.
    const std::string root =
        QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath()).toStdString() + '/';
    const RemovedContents removed(NativePath(root));
    std::vector<std::pair<std::string, QByteArray>> tracks;
    for (const std::string& entry : row.Layout) {
        if (entry.ends_with('/')) {
            std::filesystem::create_directory(NativePath(root + entry));
        } else if (const auto arrow = entry.find('>'); arrow != std::string::npos) {
            std::filesystem::create_directory_symlink(NativePath(root + entry.substr(arrow + 1)),
                                                      NativePath(root + entry.substr(0, arrow)));
        } else {
            const TColor rail = 0x10 * static_cast<TColor>(tracks.size() + 1);
            const QByteArray image =
                fixture::TrackImage(4096, static_cast<std::uint32_t>(tracks.size()),
                                    {ColorToTrackColor(rail), ColorToTrackColor(SampleSpine),
                                     ColorToTrackColor(SampleSupport)});
            std::ofstream(NativePath(root + entry), std::ios::binary)
                .write(image.constData(), image.size());
            tracks.emplace_back(entry, image);
        }
    }
    const std::string argument =
        row.Argument.starts_with('/') ? root + row.Argument.substr(1) : row.Argument;
    const QString shown = QDir::toNativeSeparators(TextOf(root + row.Shown));

    ModalAnswers answers;
    if (row.Opened.empty())
        answers.Then<QMessageBox>(ExpectReport(QStringLiteral("Cannot open file ") + shown + u'.'));
    {
        const CurrentFolder current(NativePath(root + row.Folder));
        // As argv hands it over, on Windows as the UTF-16 command line.
        const platform::TArgument given =
            OnWindows ? platform::TArgument(TextOf(argument))
                      : platform::TArgument(QByteArray::fromStdString(argument));
        EXPECT_EQ(Start({given}, answers), "");
    }

    if (row.Opened.empty()) {
        ExpectEmptyDocument();
    } else {
        EXPECT_EQ(Track.CurrentFile, shown);
        EXPECT_EQ(form->StatusText(), platform::FileNamePart(shown) + QStringLiteral(" loaded"));
        const auto opened = std::find_if(tracks.begin(), tracks.end(), [&](const auto& track) {
            return track.first == row.Opened;
        });
        ASSERT_NE(opened, tracks.end());
        EXPECT_SAME_BYTES(fixture::Image(Track), opened->second);
        EXPECT_EQ(Track.RailColor, 0x10 * (opened - tracks.begin() + 1));
    }
    // Nothing was written, to the file meant or any other.
    for (const auto& [name, image] : tracks) {
        SCOPED_TRACE(name);
        EXPECT_SAME_BYTES(ReadAll(NativePath(root + name)), image);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowArgumentFileTest, testing::ValuesIn(FileRows),
                         [](const testing::TestParamInfo<FileRow>& row) {
                             return std::string(row.param.What);
                         });

TEST_F(WindowArgumentTest, SaveAfterDotDotAfterALinkWritesTheTrackOpened)
{
    if (OnWindows)
        GTEST_SKIP() << "Windows takes \"..\" out of a path by its text before it follows links";
    const std::filesystem::path root(QFile::encodeName(dir.path()).toStdString());
    std::filesystem::create_directories(root / "real" / "sub");
    std::filesystem::create_directory_symlink(root / "real" / "sub", root / "link");
    const QString meant = WriteTrack(QStringLiteral("real/t.rcd"));
    const QString beside = WriteTrack(QStringLiteral("t.rcd"));
    const QByteArray besideBefore = fixture::ReadFile(beside);
    {
        const CurrentFolder current(root);
        ModalAnswers noDialogs;
        EXPECT_EQ(Start(QStringList{QStringLiteral("link/../t.rcd")}, noDialogs), "");
    }
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(QColor(0x12, 0x34, 0x56)));
        Press("Spine", Qt::LeftButton);
    }
    ModalAnswers answers;
    // The name the dialog offers, taken with Enter.
    answers
        .Then<QFileDialog>([](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            QTest::keyClick(name, Qt::Key_Return);
        })
        .Then<QMessageBox>(ConfirmOverwrite());
    QTest::mouseClick(Button("SaveBtn"), Qt::LeftButton);
    ASSERT_TRUE(answers.Done());
    EXPECT_SAME_BYTES(
        fixture::ReadFile(meant).right(36),
        fixture::ColorBlock({ColorToTrackColor(SampleRail), ColorToTrackColor(0x563412),
                             ColorToTrackColor(SampleSupport)}));
    EXPECT_SAME_BYTES(fixture::ReadFile(beside), besideBefore);
}

TEST(ProgramArgumentsTest, KeepArgvsBytes)
{
    if (OnWindows)
        GTEST_SKIP() << "Windows hands over UTF-16, which Qt reads, not argv";
    const char* const argv[] = {"plumbright", "/tmp/caf\xE9.rcd", "/tmp/Caf\xC3\xA9.rcd", "-x"};
    const QList<platform::TArgument> given = platform::ProgramArguments(4, argv);
    ASSERT_EQ(given.size(), 3);
    EXPECT_FALSE(given[0].File().Exact);
    EXPECT_EQ(given[0].File().Path, QStringLiteral("/tmp/caf\uFFFD.rcd"));
    EXPECT_TRUE(given[1].File().Exact);
    EXPECT_EQ(given[1].File().Path, QStringLiteral("/tmp/Caf\u00E9.rcd"));
    EXPECT_EQ(given[2].Text(), QStringLiteral("-x"));
}

#ifndef Q_OS_WIN
TEST(ProgramArgumentsTest, ADotDotLeadsOnlyWhereTheFolderTheKernelOpenedIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("real/inner")));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("other")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real/inner"), root + QStringLiteral("/link")));
    const platform::TArgument given(root + QStringLiteral("/link/../t.rcd"));
    const QString before = QDir::currentPath();
    EXPECT_EQ(given.File().Path, root + QStringLiteral("/real/t.rcd"));
    // A folder swapped between the open and the naming of it: the name found
    // is another folder's, and the path is left for the open to resolve.
    platform::PosixCalls calls = platform::PosixCalls::System();
    calls.realpath = [&](const char*, std::string& resolved) {
        resolved = QFile::encodeName(root + QStringLiteral("/other")).toStdString();
        return true;
    };
    {
        const platform::PosixCallsOverride swapped(calls);
        EXPECT_EQ(given.File().Path, root + QStringLiteral("/link/../t.rcd"));
    }
    // The whole process's folder is never changed to find it.
    EXPECT_EQ(QDir::currentPath(), before);
}
#endif

TEST(WindowArgumentProcessTest, WhatALauncherPassesStartsTheWindowAndNothingElseDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString track = dir.filePath(QStringLiteral("loop.rcd"));
    fixture::WriteFile(track, fixture::TrackImage(4096, 7, SampleBlock()));
    const struct
    {
        QStringList Given;
        bool Window;
        QString Says;
    } cases[] = {
        {{}, true, {}},
        {{track}, true, {}},
        {{QStringLiteral("--"), track}, true, {}},
        {{QStringLiteral("-reverse"), track}, true, {}},
        {{track, track}, false, QStringLiteral("nothing to do")},
        {{QStringLiteral("--frobnicate")}, false, QStringLiteral("unknown option --frobnicate")},
        {{QStringLiteral("--rial=#00FF00"), track},
         false,
         QStringLiteral("unknown option --rial;")},
        {{QStringLiteral("-x"), track}, false, QStringLiteral("unknown option -x;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.join(u' ').toStdString());
        const DrivenRun run = RunDriven(c.Given);
        ASSERT_TRUE(run.Finished) << "still running";
        EXPECT_EQ(run.Status, QProcess::NormalExit);
        // The window came up and the program ran on until Alt+X closed it,
        // or a mistake was said and no window started.
        EXPECT_EQ(run.Printed.contains(QStringLiteral("pressing Alt+X")), c.Window)
            << run.Errors.toStdString();
        EXPECT_EQ(run.ExitCode, c.Window ? 0 : 2);
        EXPECT_EQ(QString::fromUtf8(run.Errors).contains(c.Says), true) << run.Errors.toStdString();
    }
}

TEST(CommandLineProcessTest, TheProgramOpensTheFileNamedNotOneQtReadsForIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fixture::WriteFile(dir.filePath(QStringLiteral("t.rcd")),
                       fixture::TrackImage(4096, 7, SampleBlock()));
    // Qt's text of an argument read alone takes a leading U+FEFF (and on
    // Windows U+FFFE) for a byte order mark.
    for (const QString& name : {QStringLiteral("\uFEFFt.rcd"), QStringLiteral("\uFFFEt.rcd")}) {
        SCOPED_TRACE(name.toStdString());
        fixture::WriteFile(dir.filePath(name), fixture::TrackImage(4096, 7, SampleBlock()));
        const DrivenRun run = RunDriven({name}, dir.path());
        EXPECT_TRUE(run.Printed.contains(QStringLiteral("caption Plumbright - ") + name + u'\n'))
            << run.Printed.toStdString() << run.Errors.toStdString();
        ASSERT_TRUE(run.Finished) << "still running after Alt+X";
        EXPECT_EQ(run.ExitCode, 0);
    }
}

} // namespace
} // namespace gui
