#pragma once

#include "Application.h"

#include <QString>
#include <memory>

class TMainForm;

// The application's title, which the program block gives the application object.
inline QString ApplicationTitle()
{
    return QStringLiteral("Kelmora");
}

// The program block, shared by the program, its start-up probe and the window
// tests, so that what they start is the program as it ships.
class TProgram
{
public:
    // The tests and the probe answer Qt's own dialogs; the program uses the
    // system's where there are any.
    enum class Dialogs
    {
        System,
        QtOwn
    };

    // Initialises the platform: the application object with its title, style
    // and icon.
    TProgram(int& argc, char** argv, Dialogs dialogs = Dialogs::System);
    ~TProgram();

    // The main window, and its About box, hidden, which the window owns. The
    // open, save and colour dialogs are made when first used.
    static std::unique_ptr<TMainForm> CreateForms();

    // Shows the main window and runs the message loop until it closes.
    int Run(TMainForm& mainForm);

    platform::TApplication& Application() noexcept { return application_; }

private:
    platform::TApplication application_;
};
