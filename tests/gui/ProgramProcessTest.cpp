// The program as it ships, main() included, run as a process of its own.
#include "DrivenProgram.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(ProgramProcessTest, ShowsItsWindowAndEndsOnAltX)
{
    const DrivenRun run = RunDriven();
    EXPECT_EQ(run.Printed.toStdString(), "caption Plumbright\n"
                                         "client 275x197\n"
                                         "resizable 0\n"
                                         "windows 1\n"
                                         "pressing Alt+X\n")
        << run.Errors.toStdString();
    ASSERT_TRUE(run.Finished) << "still running after Alt+X";
    EXPECT_EQ(run.Status, QProcess::NormalExit);
    EXPECT_EQ(run.ExitCode, 0);
}

} // namespace
} // namespace gui
