#include "About.h"
#include "Application.h"
#include "MAIN.h"

int main(int argc, char* argv[])
{
    platform::TApplication Application(argc, argv);
    Application.SetTitle(QStringLiteral("Kelmora"));
    TMainForm mainForm;
    TAboutBox aboutBox(&mainForm);
    mainForm.show();
    return Application.exec();
}
