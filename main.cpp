#include "MAIN.h"

#include "ConsoleArguments.h"
#include "ConsoleCommand.h"
#include "Program.h"
#include "ProgramArgument.h"
#include "WindowArgument.h"

int main(int argc, char* argv[])
{
    // The command line's work needs no window and starts none.
    if (IsConsoleCommand(argc, argv))
        return RunConsoleProgram(argc, argv);
    TProgram program(argc, argv);
    const std::unique_ptr<TMainForm> mainForm = TProgram::CreateForms();
    // argv as the application object left it, without its own options: the
    // file names in it are bytes, which Qt's text of them may not keep.
    OpenWindowArgument(*mainForm, platform::ProgramArguments(argc, argv));
    return program.Run(*mainForm);
}
