#include "MAIN.h"

#include "CommandLine.h"
#include "Program.h"

int main(int argc, char* argv[])
{
    TProgram program(argc, argv);
    const std::unique_ptr<TMainForm> mainForm = TProgram::CreateForms();
    OpenCommandLineTrack(*mainForm, program.Application().arguments());
    return program.Run(*mainForm);
}
