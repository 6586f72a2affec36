#include "Program.h"

#include "About.h"
#include "MAIN.h"
#include "ProgramIcon.h"

TProgram::TProgram(int& argc, char** argv, Dialogs dialogs) : application_(argc, argv)
{
    if (dialogs == Dialogs::QtOwn)
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    application_.SetTitle(ApplicationTitle());
    // Desktops match the window to its menu entry and icon by this name.
    application_.setDesktopFileName(QStringLiteral(PLUMBRIGHT_APP_ID));
    application_.setWindowIcon(ProgramIcon());
}

TProgram::~TProgram() = default;

std::unique_ptr<TMainForm> TProgram::CreateForms()
{
    // The main window first: its creation starts the track document.
    auto mainForm = std::make_unique<TMainForm>();
    new TAboutBox(mainForm.get());
    return mainForm;
}

int TProgram::Run(TMainForm& mainForm)
{
    mainForm.show();
    return platform::TApplication::exec();
}
