// Runs the window tests headless on one application object; each test builds
// its own window and folder.
#include "Program.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    testing::InitGoogleTest(&argc, argv);
    // Qt's own dialogs, so the tests can find and answer them.
    const TProgram program(argc, argv, TProgram::Dialogs::QtOwn);
    return RUN_ALL_TESTS();
}
