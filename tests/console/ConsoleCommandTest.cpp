// The command line's decisions that need no process: which arguments are its
// own, and names that Qt's text of them cannot tell apart.
#include "ConsoleCommand.h"

#include "ConsoleRun.h"
#include "QtPrinters.h"
#include "TrackFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace console {
namespace {

TEST(IsConsoleCommandTest, OnlyItsOwnOptionsLeaveTheWindow)
{
    const struct
    {
        std::vector<const char*> Given;
        bool Console;
    } cases[] = {
        {{}, false},
        {{"loop.rcd"}, false},
        {{"a.rcd", "b.rcd"}, false},
        {{"--frobnicate"}, false},
        {{"-"}, false},
        {{"--", "--show"}, false},
        // Qt's own options, which the window's application object takes.
        {{"-reverse", "loop.rcd"}, false},
        {{"-platform", "offscreen", "-style", "fusion"}, false},
        {{"-stylesheet", "s.qss"}, false},
        {{"--show", "loop.rcd"}, true},
        {{"loop.rcd", "--support=#000000"}, true},
        {{"--rail"}, true},
        {{"-colours-from", "s.rcd"}, true},
        {{"-h"}, true},
        {{"--help"}, true},
        {{"-v"}, true},
        {{"--version", "--frobnicate"}, true},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"plumbright"};
        argv.insert(argv.end(), c.Given.begin(), c.Given.end());
        std::string shown;
        for (const char* argument : c.Given)
            shown += std::string(argument) + ' ';
        SCOPED_TRACE(shown);
        EXPECT_EQ(IsConsoleCommand(static_cast<int>(argv.size()), argv.data()), c.Console);
    }
}

#ifndef Q_OS_WIN
struct Printed
{
    QStringList Lines;
    QStringList Errors;
    int Status = -1;
};

Printed RunInProcess(const QList<platform::TArgument>& given)
{
    Printed printed;
    printed.Status =
        RunConsoleCommand(given, {[&](const QString& line) { printed.Lines.append(line); },
                                  [&](const QString& line) { printed.Errors.append(line); }});
    return printed;
}
#endif

TEST(ConsoleNamesTest, ANameQtCannotHoldIsReportedAndNoSimilarNameIsWritten)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows hands over UTF-16, which Qt reads exactly";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    // Qt reads both of these as the name of the second file.
    const QByteArray latin = root + "caf\xE9.rcd";
    const QByteArray replaced = root + "caf\xEF\xBF\xBD.rcd";
    const QByteArray track = Track(1000, 13, {0x111111, 0x222222, 0x333333});
    for (const QByteArray& name : {latin, replaced}) {
        std::FILE* out = std::fopen(name.constData(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(track.constData(), 1, static_cast<std::size_t>(track.size()), out);
        std::fclose(out);
    }
    const auto bytesOf = [](const QByteArray& name) {
        QByteArray bytes(4096, '\0');
        std::FILE* in = std::fopen(name.constData(), "rb");
        const auto n =
            in ? std::fread(bytes.data(), 1, static_cast<std::size_t>(bytes.size()), in) : 0;
        if (in)
            std::fclose(in);
        return bytes.left(static_cast<qsizetype>(n));
    };
    const platform::TArgument rail(QByteArray("--rail=#ABCDEF"));

    Printed printed = RunInProcess({rail, platform::TArgument(latin)});
    EXPECT_EQ(printed.Status, SomeTrackFailed);
    EXPECT_EQ(printed.Lines, QStringList());
    EXPECT_EQ(printed.Errors,
              QStringList({QStringLiteral("Cannot open file ") + QFile::decodeName(latin) + u'.'}));

    // Told apart by their bytes alone, neither is taken for the other.
    const QByteArray option = "--colours-from=" + replaced;
    printed = RunInProcess({platform::TArgument(option), platform::TArgument(latin)});
    EXPECT_EQ(printed.Status, UsageError);
    ASSERT_FALSE(printed.Errors.isEmpty());
    EXPECT_TRUE(
        printed.Errors.first().startsWith(QStringLiteral("plumbright: Two arguments read as")))
        << printed.Errors.first().toStdString();
    printed = RunInProcess({rail, platform::TArgument(replaced), platform::TArgument(latin)});
    EXPECT_EQ(printed.Status, UsageError);

    EXPECT_SAME_BYTES(bytesOf(latin), track);
    EXPECT_SAME_BYTES(bytesOf(replaced), track);

    // Alone, the name Qt can hold is the file written.
    printed = RunInProcess({rail, platform::TArgument(replaced)});
    EXPECT_EQ(printed.Status, AllTracksDone);
    EXPECT_SAME_BYTES(bytesOf(latin), track);
    EXPECT_NE(bytesOf(replaced), track);
    // Qt's temporary folder cannot remove a name it cannot read.
    ::unlink(latin.constData());
    ::unlink(replaced.constData());
#endif
}

} // namespace
} // namespace console
