#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The processes the tests start are Qt's; Qt wants its application object for that.
    const QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
