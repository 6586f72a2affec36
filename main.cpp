#include "MAIN.h"

#include "About.h"
#include "Application.h"
#include "ProgramIcon.h"

int main(int argc, char* argv[])
{
    platform::TApplication Application(argc, argv);
    Application.SetTitle(QStringLiteral("Kelmora"));
    Application.setWindowIcon(ProgramIcon());
    TMainForm mainForm;
    TAboutBox aboutBox(&mainForm);
    mainForm.show();
    return Application.exec();
}
