// The program as it ships, main() included: started as a process of its own
// on the offscreen platform, watched and driven from inside by the driver
// plugin (tests/driver), which prints what it sees.
#include "TrackFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

TEST(ProgramProcessTest, ShowsItsWindowAndEndsOnAltX)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(PLUMBRIGHT_DRIVER_PLUGINS));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       QStringLiteral("plumbrightdriver"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PLUMBRIGHT_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    const bool finished = program.waitForFinished(60000);
    if (!finished) {
        program.kill();
        program.waitForFinished();
    }

    // Windows writes its text streams with CR LF.
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()).remove(u'\r'),
              QStringLiteral("caption Plumbright\n"
                             "client 275x197\n"
                             "resizable 0\n"
                             "windows 1\n"
                             "pressing Alt+X\n"));
    ASSERT_TRUE(finished) << "still running after Alt+X";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
