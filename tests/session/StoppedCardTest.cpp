// The session on the real clock against a simulator whose process is stopped (SIGSTOP): its
// kernel still accepts our data and answers keep-alive probes, so only the session's liveness
// can notice it. The liveness times are shortened; the benchmark measures the real ones.
#include "CardSession.h"
#include "ExceptionCapture.h"
#include "FakeCard.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(StoppedSimulator, IsNoticedIdleAndWithACommandInFlight) {
    for (const bool commandInFlight : {false, true}) {
        SCOPED_TRACE(commandInFlight ? "command in flight" : "idle");
        ExceptionCapture errors;
        SimProcess simulator({});
        const quint16 port = simulator.WaitForPort();
        ASSERT_NE(port, 0) << simulator.StandardError().toStdString();
        TCardSession session;
        session.SetHost(QStringLiteral("127.0.0.1"));
        session.SetPort(port);
        session.SetLivenessTimes(300, 300);
        QStringList errorsReported;
        QObject::connect(&session, &TCardSession::ConnectionError,
                         [&](const QString& message) { errorsReported.append(message); });
        session.Start();
        ASSERT_TRUE(WaitUntil([&] { return session.Ready(); }));

        simulator.Signal(SIGSTOP);
        if (commandInFlight)
            session.SwitchOn(0x01);
        const bool noticed = WaitUntil(
            [&] { return session.CurrentState() == TCardSession::State::Stopped; }, 10000);
        simulator.Signal(SIGCONT);
        ASSERT_TRUE(noticed);
        EXPECT_EQ(session.StopReason(), QStringLiteral("The card stopped answering"));
        EXPECT_EQ(errorsReported, QStringList{QStringLiteral("The card stopped answering")});
        EXPECT_TRUE(errors.Messages.empty());
    }
}

} // namespace
