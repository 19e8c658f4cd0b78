// Standard output that fails: a full disk, a pipe whose reader has gone.
#include "SimCard.h"

#include <QProcess>

#include <cerrno>
#include <cstring>

namespace {

// vm201ctl against vm201-sim.
class StandardOutput : public ::testing::Test {
protected:
    SimCard Card;
    CtlProcess Ctl;
};

QString FailureLine(int errorNumber) {
    return QStringLiteral("vm201ctl: cannot write to standard output: %1\n")
        .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

TEST_F(StandardOutput, AWriteThatFailsEndsWithOneAndOneErrorLine) {
    const struct {
        QStringList Arguments;
        bool AtCard;
    } cases[] = {
        {{"status"}, true},         {{"--json", "status"}, true}, {{"on", "2"}, true},
        {{"watch"}, true},          {{"--version"}, false},       {{"--help"}, false},
        {{"help", "pulse"}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Arguments.join(' ').toStdString());
        CtlProcess ctl;
        ctl.SetStandardOutputFile(QStringLiteral("/dev/full"));
        EXPECT_EQ(ctl.Run(test.AtCard ? Card.At(test.Arguments) : test.Arguments), 1);
        EXPECT_EQ(QString::fromUtf8(ctl.StandardError()), FailureLine(ENOSPC));
    }
}

// `vm201ctl watch | head -1`: head takes the first line and goes; watch must notice at once,
// not at the card's next change, which may be hours away.
TEST_F(StandardOutput, WatchEndsWhenTheReaderHasGone) {
    QProcess head;
    head.setProgram(QStringLiteral("head"));
    head.setArguments({QStringLiteral("-n"), QStringLiteral("1")});
    Ctl.PipeOutputTo(head);
    Ctl.Start(Card.At({"watch"}));
    head.start();
    ASSERT_TRUE(WaitUntil([&] { return head.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(head.readAllStandardOutput(), "on: -  timer: -  input: off\n");

    ASSERT_TRUE(Ctl.WaitForExit(10000)) << "watch still runs after its reader has gone";
    EXPECT_EQ(Ctl.ExitStatus(), 1);
    EXPECT_EQ(QString::fromUtf8(Ctl.StandardError()), FailureLine(EPIPE));
    EXPECT_EQ(Card.ReceivedFrames(), QStringList{StatusRequest()});
}

} // namespace
