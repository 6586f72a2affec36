#include "DrivenProgram.h"

#include <QDir>
#include <QProcessEnvironment>

namespace gui {

DrivenRun RunDriven(const QStringList& arguments, const QString& workingDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With its drive: under Wine a path from the root means the drive of
    // the program's current folder, which may not be the build tree's.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                       QDir(QStringLiteral(PLUMBRIGHT_DRIVER_PLUGINS)).absolutePath());
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       QStringLiteral("plumbrightdriver"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingDirectory);
    program.start(QStringLiteral(PLUMBRIGHT_PROGRAM), arguments);
    DrivenRun run;
    if (!program.waitForStarted(20000)) {
        run.Errors = program.errorString().toLocal8Bit();
        return run;
    }
    run.Finished = program.waitForFinished(60000);
    if (!run.Finished) {
        program.kill();
        program.waitForFinished();
    }
    run.Status = program.exitStatus();
    run.ExitCode = program.exitCode();
    // Windows writes its text streams with CR LF.
    run.Printed = QString::fromUtf8(program.readAllStandardOutput()).remove(u'\r');
    run.Errors = program.readAllStandardError();
    return run;
}

} // namespace gui
