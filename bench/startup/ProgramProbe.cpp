// bench_startup_program: the program as it starts, watched for its first
// paint. It starts the program through the same program block as main.cpp;
// the lines marked "probe" are the only additions.
//
//   bench_startup_program              prints "painted ..." once the main window
//                                      was first painted, then quits
//   bench_startup_program --open FILE  after the first paint, opens FILE with the
//                                      Open command and its file dialog, prints
//                                      "dialog", "loaded" and "settled" lines
//                                      with the resident set, then quits
#include "ConsoleArguments.h"
#include "ConsoleCommand.h"
#include "FirstPaint.h"
#include "MAIN.h"
#include "OpenThroughDialog.h"
#include "ProbeReport.h"
#include "ProcessClock.h"
#include "Program.h"

#include <QCoreApplication>
#include <QString>
#include <cstring>

namespace {

// Removes "--open FILE" from the arguments, so that Qt sees what the program
// itself would see.
QString TakeOpenOption(int& argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--open") != 0)
            continue;
        const QString path = QString::fromLocal8Bit(argv[i + 1]);
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        return path;
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    const std::int64_t mainEntered = bench::MonotonicNs(); // probe
    const QString openPath = TakeOpenOption(argc, argv);   // probe
    if (IsConsoleCommand(argc, argv))
        return RunConsoleProgram(argc, argv);
    // probe: the open path answers Qt's own dialog
    const auto dialogs = openPath.isEmpty() ? TProgram::Dialogs::System : TProgram::Dialogs::QtOwn;

    TProgram program(argc, argv, dialogs);
    const std::unique_ptr<TMainForm> mainForm = TProgram::CreateForms();
    bench::OpenThroughDialog open(*mainForm, openPath, mainEntered); // probe
    bench::FirstPaint firstPaint(*mainForm, [&] {                    // probe
        bench::Report("painted", mainEntered);
        if (openPath.isEmpty())
            QCoreApplication::exit(0);
        else
            open.Run();
    });
    return program.Run(*mainForm);
}
