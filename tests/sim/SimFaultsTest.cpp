#include "FaultOptions.h"
#include "HexFrames.h"
#include "SimClient.h"
#include "SimProcess.h"

#include "FakeCard.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

struct FaultCase {
    const char* Name;
    QStringList Arguments;
    // Frames that arrive before the card closes the connection; -1: it stays open.
    int DropAfter;
    bool Junk;
    int DelayMs;
    bool Split;
};

void PrintTo(const FaultCase& row, std::ostream* out) {
    *out << row.Name;
}

class SimFaultsTest : public ::testing::TestWithParam<FaultCase> {};

// Whatever the fault, the frames a client's parser cuts out of the stream are exactly the
// frames the card sent, in order: the greeting, the answer to a toggle and the answer to a
// status request.
TEST_P(SimFaultsTest, ClientGetsExactlyTheFramesSent) {
    const FaultCase& row = GetParam();
    QList<QByteArray> sent = DefaultGreeting();
    sent.append(FakeCard::StatusFrame(0x01));
    sent.append(FakeCard::StatusFrame(0x01));
    const QList<QByteArray> expected = row.DropAfter >= 0 ? sent.mid(0, row.DropAfter) : sent;

    SimProcess sim(row.Arguments);
    const quint16 port = sim.WaitForPort();
    ASSERT_NE(port, 0) << sim.StandardError().toStdString();
    SimClient client(port);

    ASSERT_TRUE(client.WaitForFrames(std::min<int>(10, static_cast<int>(expected.size()))));
    if (expected.size() > 10) {
        QElapsedTimer elapsed;
        elapsed.start();
        client.SendFrame('T', QByteArray(1, '\x01'));
        ASSERT_TRUE(client.WaitForFrames(11));
        EXPECT_GE(elapsed.elapsed(), row.DelayMs);
    }
    if (expected.size() > 11) {
        client.SendFrame('R');
        ASSERT_TRUE(client.WaitForFrames(12));
    }
    if (row.DropAfter >= 0)
        ASSERT_TRUE(client.WaitForDisconnect());
    else
        EXPECT_FALSE(client.Disconnected());

    EXPECT_EQ(client.Frames(), expected);
    EXPECT_EQ(client.BytesPending(), 0);
    qint64 frameBytes = 0;
    for (const QByteArray& frame : expected)
        frameBytes += frame.size();
    const qint64 junkBytes = row.Junk ? expected.size() * JunkBytes.size() : 0;
    EXPECT_EQ(client.BytesReceived(), frameBytes + junkBytes);

    // The line's own view of how the bytes came: sent one at a time they arrive in many small
    // segments (the kernel may still join a few of them); sent a frame at a time, in no more
    // segments than frames. Reads cannot show it: a reader may get many segments at once.
    if (expected.isEmpty())
        return;
    const qint64 segments = client.Arrival().DataSegments;
    ASSERT_GT(segments, 0) << "the kernel's counts could not be read";
    if (row.Split)
        EXPECT_GT(segments, 2 * expected.size()) << "the frames did not arrive in pieces";
    else
        EXPECT_LE(segments, expected.size()) << "frames were cut that should not be";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaultsTest,
    ::testing::Values(FaultCase{"None", {}, -1, false, 0, false},
                      FaultCase{"Split", {"--split"}, -1, false, 0, true},
                      FaultCase{"Junk", {"--junk"}, -1, true, 0, false},
                      FaultCase{"Delay", {"--delay-ms", "300"}, -1, false, 300, false},
                      FaultCase{"DropAtOnce", {"--drop-after", "0"}, 0, false, 0, false},
                      FaultCase{"DropInTheGreeting", {"--drop-after", "4"}, 4, false, 0, false},
                      FaultCase{"DropAfterTheAnswer", {"--drop-after", "11"}, 11, false, 0, false},
                      FaultCase{"AllTogether",
                                {"--split", "--junk", "--delay-ms", "50", "--drop-after", "11"},
                                11,
                                true,
                                50,
                                true}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return row.param.Name; });

// The greeting shapes of other cards: each client gets the shape once it may talk to the card
// (after its sign-in, where one is asked for), and the card answers as always after it. The
// answer to a status request is the fence: the greeting is whatever came before it.
TEST(SimGreetingTest, EachShapeAfterTheSignInIfAny) {
    const struct {
        const char* Shape;
        QList<QByteArray> Greeting;
    } shapes[] = {
        {"names", DefaultGreeting()},
        {"status", {FakeCard::StatusFrame(0)}},
        {"none", {}},
    };
    for (const auto& shape : shapes) {
        for (const bool signIn : {false, true}) {
            SCOPED_TRACE(std::string(shape.Shape) + (signIn ? " after the sign-in" : ""));
            QStringList arguments{"--greeting", shape.Shape};
            if (signIn)
                arguments += QStringList{"--user", "bob", "--password-file", "-"};
            SimProcess sim(arguments, "secret\n");
            const quint16 port = sim.WaitForPort();
            ASSERT_NE(port, 0) << sim.StandardError().toStdString();
            SimClient client(port);
            ASSERT_TRUE(client.WaitConnected());
            QList<QByteArray> expected = shape.Greeting;
            if (signIn) {
                ASSERT_TRUE(client.WaitForFrames(1));
                client.SignIn("bob", "secret");
                expected.prepend(FakeCard::Frame('A'));
            }
            client.SendFrame('R');
            expected.append(FakeCard::StatusFrame(0));
            ASSERT_TRUE(client.WaitForFrames(static_cast<int>(expected.size())));
            EXPECT_EQ(client.Frames(), expected);
        }
    }
}

// A card that never falls quiet: unasked status frames keep coming, to signed-in clients only,
// and a command is still answered among them.
TEST(SimChatterTest, UnaskedStatusesGoToSignedInClientsOnly) {
    SimProcess sim({"--chatter-ms", "20", "--user", "bob", "--password-file", "-"}, "secret\n");
    const quint16 port = sim.WaitForPort();
    ASSERT_NE(port, 0) << sim.StandardError().toStdString();
    SimClient waiting(port);
    SimClient signedIn(port);
    ASSERT_TRUE(signedIn.WaitForFrames(1));
    signedIn.SignIn("bob", "secret");
    // 'A', the greeting, and then statuses unasked.
    ASSERT_TRUE(signedIn.WaitForFrames(1 + 10 + 5));
    signedIn.SendFrame('O', QByteArray(1, '\x04'));
    ASSERT_TRUE(WaitUntil([&] { return signedIn.Frames().contains(FakeCard::StatusFrame(0x04)); }));
    const QList<QByteArray> frames = signedIn.Frames();
    for (const QByteArray& frame : frames.mid(11))
        EXPECT_TRUE(frame == FakeCard::StatusFrame(0) || frame == FakeCard::StatusFrame(0x04));
    // The other client signs in late: before its greeting it had the request to sign in only.
    ASSERT_TRUE(waiting.WaitForFrames(1));
    waiting.SignIn("bob", "secret");
    ASSERT_TRUE(waiting.WaitForFrames(1 + 10));
    EXPECT_EQ(waiting.Frames().mid(0, 11),
              QList<QByteArray>{FakeCard::Frame('A')} + DefaultGreeting(0x04));
}

} // namespace
