// The program as it ships, main() included, run as a process of its own.
#include "DrivenProgram.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(ProgramProcessTest, ShowsItsWindowAndEndsOnAltX)
{
    const DrivenRun run = RunDriven();
    EXPECT_EQ(run.printed.toStdString(), "caption Plumbright\n"
                                         "client 275x197\n"
                                         "resizable 0\n"
                                         "windows 1\n"
                                         "pressing Alt+X\n")
        << run.errors.toStdString();
    ASSERT_TRUE(run.finished) << "still running after Alt+X";
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
}

} // namespace
} // namespace gui
