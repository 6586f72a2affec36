/*
 * Runs the console program as a child process with a time limit on each stage, returning its exit
 * state and printed text, and builds track bytes from three TColor values.
 */
#include "ConsoleRun.h"

#include "TrackFixture.h"

#include <QProcess>

namespace console {

ConsoleRun RunProgram(const QStringList& arguments, const QString& folder)
{
    QProcess program;
    program.setWorkingDirectory(folder);
    program.start(QStringLiteral(PLUMBRIGHT_CONSOLE_PROGRAM), arguments);
    ConsoleRun run;
    // A program that cannot start leaves Finished false and ExitCode at -1, with Qt's reason in
    // Errors.
    if (!program.waitForStarted(20000)) {
        run.Errors = program.errorString();
        return run;
    }
    run.Finished = program.waitForFinished(60000);
    if (!run.Finished) {
        // The second wait lets the killed process end, so that exitStatus() below reports a crash
        // and ExitCode becomes -1.
        program.kill();
        program.waitForFinished();
    }
    run.ExitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    // Windows writes its text streams with CR LF.
    run.Output = QString::fromUtf8(program.readAllStandardOutput()).remove(u'\r');
    run.Errors = QString::fromUtf8(program.readAllStandardError()).remove(u'\r');
    return run;
}

QByteArray Track(std::int64_t size, std::uint32_t seed, const std::array<TColor, 3>& colours)
{
    return fixture::TrackImage(size, seed,
                               {ColorToTrackColor(colours[0]), ColorToTrackColor(colours[1]),
                                ColorToTrackColor(colours[2])});
}

} // namespace console
