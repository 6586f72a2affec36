#include "DrivenProgram.h"

#include <QProcessEnvironment>

namespace gui {

DrivenRun RunDriven(const QStringList& arguments, const QString& workingDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(PLUMBRIGHT_DRIVER_PLUGINS));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       QStringLiteral("plumbrightdriver"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingDirectory);
    program.start(QStringLiteral(PLUMBRIGHT_PROGRAM), arguments);
    DrivenRun run;
    if (!program.waitForStarted(20000)) {
        run.errors = program.errorString().toLocal8Bit();
        return run;
    }
    run.finished = program.waitForFinished(60000);
    if (!run.finished) {
        program.kill();
        program.waitForFinished();
    }
    run.status = program.exitStatus();
    run.exitCode = program.exitCode();
    // Windows writes its text streams with CR LF.
    run.printed = QString::fromLocal8Bit(program.readAllStandardOutput()).remove(u'\r');
    run.errors = program.readAllStandardError();
    return run;
}

} // namespace gui
