#include "DrivenProgram.h"

#include <QProcessEnvironment>

namespace gui {

DrivenRun RunDriven(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(PLUMBRIGHT_DRIVER_PLUGINS));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       QStringLiteral("plumbrightdriver"));
    QProcess program;
    program.setProcessEnvironment(environment);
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
    run.Printed = QString::fromLocal8Bit(program.readAllStandardOutput()).remove(u'\r');
    run.Errors = program.readAllStandardError();
    return run;
}

} // namespace gui
