#include "MAIN.h"

#include "CommandLine.h"
#include "CommandLineArgument.h"
#include "ConsoleCommand.h"
#include "Program.h"

int main(int argc, char* argv[])
{
    // The command line's work needs no window and starts none.
    if (IsConsoleCommand(argc, argv))
        return RunConsoleProgram(argc, argv);
    TProgram program(argc, argv);
    const std::unique_ptr<TMainForm> mainForm = TProgram::CreateForms();
    // argv as the application object left it, without its own options: the
    // file names in it are bytes, which Qt's text of them may not keep.
    OpenCommandLineTrack(*mainForm, platform::ProgramArguments(argc, argv));
    return program.Run(*mainForm);
}
