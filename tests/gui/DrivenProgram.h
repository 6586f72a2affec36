#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace gui {

// The program as it ships, started as a process of its own on the offscreen
// platform with the driver plugin (tests/driver) loaded: once the main window
// is up, the driver prints what it sees of it and presses Alt+X.
struct DrivenRun
{
    bool Finished = false; // by itself, within the time limit
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int ExitCode = -1;
    QString Printed; // what the driver printed, one line each
    QByteArray Errors;
};

DrivenRun RunDriven(const QStringList& arguments = {}, const QString& workingDirectory = {});

} // namespace gui
