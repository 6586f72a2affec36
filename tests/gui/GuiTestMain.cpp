// Runs the window tests headless on one application object; each test builds
// its own window and folder.
#include "Application.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Qt's own dialogs, so the tests can find and answer them.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    testing::InitGoogleTest(&argc, argv);
    platform::TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("Kelmora"));
    return RUN_ALL_TESTS();
}
