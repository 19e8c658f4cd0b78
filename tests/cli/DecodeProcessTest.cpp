/*
 * Runs the real program's decode command on standard input and checks its exit status, output and
 * error text, for a random capture against the frame model and for empty input.
 */
#include "CtlProcess.h"
#include "FrameModel.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(DecodeProcess, PrintsEveryFrameOfStandardInputOnALine) {
    std::mt19937 random(9760);
    const QByteArray capture = RandomCapture(random, 100000);
    QStringList expected;
    // Trimmed because a printed line must not end with a space, as the last check of this test
    // demands.
    for (const std::string& frame : ModelFrames(capture))
        expected.append(QString::fromStdString(frame).trimmed());

    CtlProcess ctl;
    // Connection options do not matter to decode: nothing is connected.
    ctl.Start({"-c", "card.invalid", "decode"}, capture);
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.StandardError().toStdString();
    EXPECT_TRUE(ctl.StandardError().isEmpty());
    EXPECT_EQ(ctl.OutputLines(), expected);
    EXPECT_TRUE(ctl.StandardOutput().endsWith('\n'));
    EXPECT_FALSE(ctl.StandardOutput().contains(" \n")) << "no line ends with a space";
}

TEST(DecodeProcess, EmptyInputPrintsNothing) {
    CtlProcess ctl;
    EXPECT_EQ(ctl.Run({"decode"}), 0);
    EXPECT_TRUE(ctl.StandardOutput().isEmpty());
}

} // namespace
