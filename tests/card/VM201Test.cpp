#include "VM201.h"

#include "ExceptionCapture.h"
#include "Exceptions.h"
#include "FakeCard.h"
#include "FrameHex.h"

#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A component connected to a fake card over loopback, with every event written to a log.
class ConnectedCard : public ::testing::Test {
protected:
    void SetUp() override {
        Vm.SetHost("127.0.0.1");
        Vm.SetPort(Card.Port());
        Vm.OnConnect = [this](TVM201& sender) {
            Log.push_back(sender.Connected() ? "connect(connected)" : "connect(not connected)");
        };
        Vm.OnDisconnect = [this](TVM201& sender) {
            Log.push_back(sender.Connected() ? "disconnect(connected)" : "disconnect");
        };
        Vm.OnReceive = [this](TVM201&, const TVM201Packet& packet) {
            Log.push_back("receive " + packet.ToString());
        };
        Vm.OnSend = [this](TVM201&, const TVM201Packet& packet) {
            Sent.push_back(packet.ToString());
        };
        Vm.OnStatusChanged = [this](TVM201&) { Log.push_back("status"); };
        Vm.OnAuthRequired = [this](TVM201&) { Log.push_back("auth required"); };
        Vm.OnAuthFailed = [this](TVM201&) { Log.push_back("auth failed"); };
        Vm.OnClosing = [this](TVM201&) { Log.push_back("closing"); };
        Vm.Open();
        ASSERT_TRUE(WaitUntil([this] { return Vm.Connected() && Card.HasClient(); }));
        Log.clear();
    }

    void Receive(const QByteArray& bytes, int expectedEvents) {
        Card.Send(bytes);
        ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(Log.size()) >= expectedEvents; }))
            << "events so far: " << Log.size();
    }

    std::string Wire(int count) { return HexText(Card.Received().left(count)); }

    ExceptionCapture Errors;
    FakeCard Card;
    TVM201 Vm;
    std::vector<std::string> Log;
    std::vector<std::string> Sent;
};

struct CommandCase {
    const char* name;
    std::function<void(TVM201&)> command;
    std::vector<std::string> frames;
};

void PrintTo(const CommandCase& test, std::ostream* out) {
    *out << test.name;
}

class Commands : public ConnectedCard, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, SendTheExactFramesAndReportEachOnce) {
    const CommandCase& test = GetParam();
    test.command(Vm);
    std::string expected;
    for (const std::string& frame : test.frames)
        expected += frame;
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(expected.size() / 3)));
    EXPECT_EQ(HexText(Card.Received()), expected);
    EXPECT_EQ(Sent, test.frames);
}

INSTANTIATE_TEST_SUITE_P(
    AllCommands, Commands,
    ::testing::Values(
        CommandCase{"SwitchOnRelay5",
                    [](TVM201& vm) { vm.Relays().GetRelay(4)->SwitchOn(); },
                    {"02 06 4F 10 99 03 "}},
        CommandCase{"SwitchOffAll", [](TVM201& vm) { vm.SwitchOff(0xFF); }, {"02 06 46 FF B3 03 "}},
        CommandCase{"ToggleRelay3",
                    [](TVM201& vm) { vm.Relays().GetRelay(2)->Toggle(); },
                    {"02 06 54 04 A0 03 "}},
        CommandCase{"Force", [](TVM201& vm) { vm.Force(0x80); }, {"02 06 56 80 22 03 "}},
        CommandCase{"EnableTimer",
                    [](TVM201& vm) { vm.Relays().GetRelay(1)->EnableTimer(); },
                    {"02 06 45 02 B1 03 "}},
        CommandCase{"DisableTimer",
                    [](TVM201& vm) { vm.Relays().GetRelay(1)->DisableTimer(); },
                    {"02 06 44 02 B2 03 "}},
        CommandCase{
            "PulseCutsLengthToLowByte",
            [](TVM201& vm) { vm.Relays().GetRelay(0)->Pulse(300, TVM201PulseUnit::puMinutes); },
            {"02 08 50 01 2C 6D 0C 03 "}},
        CommandCase{"PulseHours",
                    [](TVM201& vm) { vm.Pulse(0x01, 5, TVM201PulseUnit::puHours); },
                    {"02 08 50 01 05 68 38 03 "}},
        CommandCase{"RequestStatus", [](TVM201& vm) { vm.RequestStatus(); }, {"02 05 52 A7 03 "}},
        CommandCase{"AuthenticateShortName",
                    [](TVM201& vm) { vm.Authenticate("abc", "pw"); },
                    {"02 0E 55 61 62 63 00 00 00 00 00 00 75 03 ",
                     "02 0E 57 70 77 00 00 00 00 00 00 00 B2 03 "}},
        CommandCase{"AuthenticateCutsToNineAndLowBytes",
                    [](TVM201& vm) {
                        vm.Authenticate("abcdefghijkl", QString::fromUtf16(u"\u0141\u00e9"));
                    },
                    {"02 0E 55 61 62 63 64 65 66 67 68 69 0E 03 ",
                     "02 0E 57 41 E9 00 00 00 00 00 00 00 6F 03 "}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConnectedCard, StatusFrameSetsRelaysTimersAndInputThenReports) {
    Receive(FakeCard::StatusFrame(0x81, 0x01, 0x00), 2);
    EXPECT_EQ(Log, (std::vector<std::string>{"receive 02 08 53 81 01 00 21 03 ", "status"}));
    for (int index = 0; index < 8; ++index) {
        const TVM201Relay* relay = Vm.Relays().GetRelay(index);
        EXPECT_EQ(relay->Powered(), index == 0 || index == 7) << index;
        EXPECT_EQ(relay->Timer(), index == 0) << index;
    }
    EXPECT_FALSE(Vm.Input().Powered());
    Log.clear();
    Receive(FakeCard::StatusFrame(0x10, 0x00, 0x07), 2);
    EXPECT_TRUE(Vm.Input().Powered());
    EXPECT_TRUE(Vm.Relays().GetRelay(4)->Powered());
    EXPECT_FALSE(Vm.Relays().GetRelay(0)->Powered());
}

// Bytes a short status frame does not carry are not relay states: a 5-byte frame's checksum
// and end byte must not switch relays on in the model.
TEST_F(ConnectedCard, ShortStatusFrameCountsMissingBytesAsZero) {
    Receive(FakeCard::StatusFrame(0xFF, 0xFF, 1), 2);
    Log.clear();
    Receive(FakeCard::Frame('S'), 2);
    for (int index = 0; index < 8; ++index) {
        EXPECT_FALSE(Vm.Relays().GetRelay(index)->Powered()) << index;
        EXPECT_FALSE(Vm.Relays().GetRelay(index)->Timer()) << index;
    }
    EXPECT_FALSE(Vm.Input().Powered());
    Log.clear();
    Receive(FakeCard::Frame('S', {0x03}), 2);
    EXPECT_TRUE(Vm.Relays().GetRelay(1)->Powered());
    EXPECT_FALSE(Vm.Relays().GetRelay(1)->Timer());
    EXPECT_FALSE(Vm.Input().Powered());
}

TEST_F(ConnectedCard, NameFrames) {
    struct NameCase {
        QByteArray frame;
        int relayIndex; // -1: the input
        QString name;
    };
    const NameCase cases[] = {
        {FakeCard::NameFrame(9, "Door"), -1, "Door"},
        {FakeCard::NameFrame(2, "Lamp"), 1, "Lamp"},
        {FakeCard::NameFrame(3, QByteArray("A\0B", 3)), 2, "A"},
        {FakeCard::NameFrame(4, "\x07x\xE9"), 3, ".x."},
        {FakeCard::NameFrame(8, "Sixteen chars 16"), 7, "Sixteen chars 16"},
        {FakeCard::NameFrame(2, ""), 1, ""},
    };
    for (const NameCase& test : cases) {
        Log.clear();
        Receive(test.frame, 1);
        const QString actual =
            test.relayIndex < 0 ? Vm.Input().Name() : Vm.Relays().GetRelay(test.relayIndex)->Name();
        EXPECT_EQ(actual, test.name);
        EXPECT_EQ(Log.size(), 1u) << "a name frame raises only its receive event";
    }
    for (int number : {0, 10}) {
        Log.clear();
        Receive(FakeCard::NameFrame(number, "Nobody"), 1);
    }
    for (int index = 0; index < 8; ++index)
        EXPECT_NE(Vm.Relays().GetRelay(index)->Name(), "Nobody");
    EXPECT_EQ(Vm.Input().Name(), "Door");
}

TEST_F(ConnectedCard, FramesInOneReadAreHandledInOrder) {
    Receive(FakeCard::Frame('A') + FakeCard::Frame('X') + FakeCard::Frame('C') +
                FakeCard::Frame('Q') + FakeCard::StatusFrame(0),
            9);
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "receive 02 05 41 B8 03 ", "auth required", "receive 02 05 58 A1 03 ",
                       "auth failed", "receive 02 05 43 B6 03 ", "closing",
                       "receive 02 05 51 A8 03 ", "receive 02 08 53 00 00 00 A3 03 ", "status"}));
    EXPECT_TRUE(Vm.Connected()) << "a closing frame changes nothing by itself";
}

// More than one read's worth arriving at once must all be handled without more data coming.
TEST_F(ConnectedCard, BurstLongerThanOneReadIsHandledCompletely) {
    QByteArray burst;
    for (int frame = 0; frame < 400; ++frame)
        burst += FakeCard::StatusFrame(frame & 0xFF);
    Receive(burst, 800);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "status"), 400);
}

TEST_F(ConnectedCard, CloseReportsTheDisconnectBeforeReturning) {
    Vm.Close();
    EXPECT_EQ(Log, std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(Vm.Connected());
    Vm.Close();
    EXPECT_EQ(Log.size(), 1u);
    EXPECT_TRUE(Card.WaitForClientGone());
}

TEST_F(ConnectedCard, CardClosingDeliversItsLastFramesThenDisconnects) {
    Card.Send(FakeCard::StatusFrame(0x02) + FakeCard::Frame('C'));
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty() && Log.back() == "disconnect"; }));
    EXPECT_EQ(Log, (std::vector<std::string>{"receive 02 08 53 02 00 00 A1 03 ", "status",
                                             "receive 02 05 43 B6 03 ", "closing", "disconnect"}));
    EXPECT_FALSE(Vm.Connected());
    EXPECT_TRUE(Errors.Messages.empty()) << "an orderly close is no error";
}

// A reset ends the connection with an error: the user is told ("Socket error 10054") and the
// window learns that the connection is gone. Qt reports a reset with the same
// RemoteHostClosedError as an orderly close; the socket layer tells them apart.
TEST_F(ConnectedCard, ResetByTheCardIsASocketErrorAndADisconnect) {
    Card.Send(FakeCard::StatusFrame(0x01));
    ASSERT_TRUE(WaitUntil([this] { return Log.size() >= 2; }));
    Log.clear();
    Card.ResetClient();
    ASSERT_TRUE(WaitUntil([this] { return !Vm.Connected(); }));
    ASSERT_TRUE(WaitUntil([this] { return !Errors.Messages.empty(); }, 1000));
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Socket error 10054"});
    EXPECT_EQ(Log, std::vector<std::string>{"disconnect"});
}

// The card closes in order, and a frame of ours meets the closed socket before we have read
// the close: the card's system answers it with a reset. The card still only closed.
TEST_F(ConnectedCard, AnOrderlyCloseMetByALateFrameIsNoReset) {
    Card.CloseClient();
    // No event loop turn in between: the close has arrived, it has not been read.
    Vm.RequestStatus();
    ASSERT_TRUE(WaitUntil([this] { return !Vm.Connected(); }));
    QTest::qWait(20);
    EXPECT_TRUE(Errors.Messages.empty()) << Errors.Messages.front();
    EXPECT_EQ(Log, std::vector<std::string>{"disconnect"});
}

TEST_F(ConnectedCard, DestroyingWhileConnectedFiresNothing) {
    auto vm = std::make_unique<TVM201>();
    FakeCard card;
    int events = 0;
    vm->OnDisconnect = [&](TVM201&) { ++events; };
    vm->SetHost("127.0.0.1");
    vm->SetPort(card.Port());
    vm->Open();
    ASSERT_TRUE(WaitUntil([&] { return vm->Connected(); }));
    ASSERT_TRUE(card.WaitForClient());
    vm.reset();
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(card.WaitForClientGone());
}

// The sign-in dialog runs a modal loop from inside OnAuthRequired; frames arriving meanwhile
// must still be handled while it is open.
TEST_F(ConnectedCard, NestedLoopInAuthRequiredStillSeesArrivingFrames) {
    bool statusSeenInsideHandler = false;
    bool statusSeen = false;
    Vm.OnStatusChanged = [&](TVM201&) { statusSeen = true; };
    Vm.OnAuthRequired = [&](TVM201&) {
        Card.Send(FakeCard::StatusFrame(0x04));
        statusSeenInsideHandler = WaitUntil([&] { return statusSeen; }, 3000);
    };
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([&] { return statusSeen; }));
    EXPECT_TRUE(statusSeenInsideHandler);
    EXPECT_TRUE(Vm.Relays().GetRelay(2)->Powered());
}

// The same when the frames came in the same burst as the request but beyond one read.
TEST_F(ConnectedCard, NestedLoopSeesTheRestOfALongBurst) {
    bool statusSeen = false;
    bool statusSeenInsideHandler = false;
    Vm.OnStatusChanged = [&](TVM201&) { statusSeen = true; };
    Vm.OnAuthRequired = [&](TVM201&) {
        statusSeenInsideHandler = WaitUntil([&] { return statusSeen; }, 3000);
    };
    Card.Send(FakeCard::Frame('A') + QByteArray(2000, '\x7F') + FakeCard::StatusFrame(0x01));
    ASSERT_TRUE(WaitUntil([&] { return statusSeen; }));
    EXPECT_TRUE(statusSeenInsideHandler);
}

TEST_F(ConnectedCard, HandlerExceptionReachesTheApplicationAndTheCardGoesOn) {
    int statuses = 0;
    Vm.OnStatusChanged = [&](TVM201&) {
        if (++statuses == 1)
            throw Exception("handler failed");
    };
    Card.Send(FakeCard::StatusFrame(0x01) + FakeCard::StatusFrame(0x03));
    ASSERT_TRUE(WaitUntil([&] { return statuses == 2; }));
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"handler failed"});
    EXPECT_TRUE(Vm.Relays().GetRelay(1)->Powered());
    Card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(WaitUntil([&] { return statuses == 3; }));
}

// Stray bytes left by one connection meet the next one's frames and are resynchronised.
TEST_F(ConnectedCard, NextConnectionStartsCleanAfterACutFrame) {
    Card.Send(FakeCard::Bytes({0x02, 0x08, 0x53, 0x01}));
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Vm.Connected(); }));
    FakeCard second;
    Vm.SetPort(second.Port());
    int statuses = 0;
    Vm.OnStatusChanged = [&](TVM201&) { ++statuses; };
    Vm.Open();
    ASSERT_TRUE(second.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Vm.Connected(); }));
    second.Send(FakeCard::StatusFrame(0x40));
    ASSERT_TRUE(WaitUntil([&] { return statuses == 1; }));
    EXPECT_TRUE(Vm.Relays().GetRelay(6)->Powered());
}

// A card reset in the middle of a long frame: the next connection's short 'A' must not wait
// behind the 22 bytes the cut frame announced.
TEST_F(ConnectedCard, NextConnectionIsNotHeldBackByAFrameCutByAReset) {
    int received = 0;
    Vm.OnReceive = [&](TVM201&, const TVM201Packet&) { ++received; };
    Card.Send(FakeCard::StatusFrame(0x01) + FakeCard::Bytes({0x02, 0x16, 0x4E, 0x01}));
    ASSERT_TRUE(WaitUntil([&] { return received == 1; }));
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Vm.Connected(); }));
    FakeCard second;
    Vm.SetPort(second.Port());
    int signInRequests = 0;
    Vm.OnAuthRequired = [&](TVM201&) { ++signInRequests; };
    Vm.Open();
    ASSERT_TRUE(second.WaitForClient());
    second.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(WaitUntil([&] { return signInRequests == 1; }, 2000));
}

// Every frame a handler opens a nested loop for (an error box per 'X') reads again; the parser
// must never overflow, and every frame is still handled once, in order.
TEST_F(ConnectedCard, NestedReadsNeverOverflowTheParser) {
    constexpr int FrameCount = 3000;
    int failures = 0;
    int depth = 0;
    int deepest = 0;
    Vm.OnAuthFailed = [&](TVM201&) {
        ++failures;
        ++depth;
        deepest = std::max(deepest, depth);
        // Like a modal box: a nested event loop, left after a few turns.
        if (depth < 40)
            QTest::qWait(1);
        --depth;
    };
    QByteArray flood;
    for (int frame = 0; frame < FrameCount; ++frame)
        flood += FakeCard::Frame('X');
    flood += FakeCard::StatusFrame(0x80);
    bool statusSeen = false;
    Vm.OnStatusChanged = [&](TVM201&) { statusSeen = true; };
    Card.Send(flood);
    ASSERT_TRUE(WaitUntil([&] { return statusSeen; }, 20000));
    EXPECT_EQ(failures, FrameCount);
    EXPECT_TRUE(Errors.Messages.empty()) << Errors.Messages.front();
    EXPECT_TRUE(Vm.Relays().GetRelay(7)->Powered());
}

// A send whose flush fails takes the connection down inside Send: that frame never went out
// and must not be reported as sent after the disconnect.
TEST_F(ConnectedCard, FailedSendIsNotReportedAsSent) {
    Vm.OnSend = [this](TVM201&, const TVM201Packet& packet) {
        Log.push_back("send " + packet.ToString());
    };
    // The reset reaches our side's kernel at once, our event loop only later: the write
    // inside Send is the first to learn of it.
    Card.ResetClient();
    Vm.SwitchOn(0x01);
    ASSERT_TRUE(WaitUntil([this] { return !Vm.Connected(); }));
    const auto disconnect = std::find(Log.begin(), Log.end(), "disconnect");
    ASSERT_NE(disconnect, Log.end());
    EXPECT_EQ(std::find_if(disconnect, Log.end(),
                           [](const std::string& entry) { return entry.rfind("send", 0) == 0; }),
              Log.end())
        << "a frame reported as sent after the disconnect";
}

class Unconnected : public ::testing::Test {
protected:
    void SetUp() override {
        Vm.OnConnect = [this](TVM201&) { Log.push_back("connect"); };
        Vm.OnDisconnect = [this](TVM201& sender) {
            Log.push_back(sender.Connected() ? "disconnect(connected)" : "disconnect");
        };
    }
    ExceptionCapture Errors;
    TVM201 Vm;
    std::vector<std::string> Log;
};

TEST_F(Unconnected, RefusedConnectionIsReportedWithoutEvents) {
    // Held, so that no listener of a test running beside this one can have the port.
    const RefusingPort closed;
    Vm.SetHost("127.0.0.1");
    Vm.SetPort(closed.Port());
    Vm.Open();
    ASSERT_TRUE(WaitUntil([this] { return !Errors.Messages.empty(); }));
    EXPECT_EQ(Errors.Messages,
              std::vector<std::string>{
                  "Connection failed. The attempt to connect was forcefully rejected."});
    EXPECT_FALSE(Vm.Connected());
    EXPECT_TRUE(Log.empty());
}

TEST_F(Unconnected, EmptyHostDisconnectsThenFails) {
    try {
        Vm.Open();
        FAIL() << "Open with an empty host succeeded";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Failed to connect.");
    }
    EXPECT_EQ(Log, std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(Vm.Connected());
}

// Only the low 16 bits would reach the socket: 70000 would quietly connect to port 4464.
TEST_F(Unconnected, PortOutOfRangeConnectsNowhere) {
    FakeCard card;
    Vm.SetHost("127.0.0.1");
    for (int32_t port : {0, -1, 65536, 65536 + card.Port()}) {
        Vm.SetPort(port);
        try {
            Vm.Open();
            FAIL() << "port " << port << " accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), Format("Port %d is out of range", port));
        }
    }
    EXPECT_TRUE(Log.empty());
    // The fence: the card accepts connections in order, so one made now comes behind any
    // that a refused port made.
    Vm.SetPort(card.Port());
    Vm.Open();
    ASSERT_TRUE(WaitUntil([&] { return Vm.Connected() && card.HasClient(); }));
    EXPECT_EQ(card.ClientsAccepted(), 1) << "a refused port connected all the same";
    EXPECT_EQ(Log, std::vector<std::string>{"connect"});
}

TEST_F(Unconnected, HostPropertyAndCloseWhileIdle) {
    Vm.SetHost("card.example");
    EXPECT_EQ(Vm.Host(), "card.example");
    Vm.Close();
    EXPECT_TRUE(Log.empty());
}

TEST_F(Unconnected, SecondOpenWhileConnectingStartsAfresh) {
    FakeCard card;
    Vm.SetHost("127.0.0.1");
    Vm.SetPort(card.Port());
    Vm.Open();
    Vm.Open();
    ASSERT_TRUE(WaitUntil([this] { return Vm.Connected(); }));
    EXPECT_EQ(Log, std::vector<std::string>{"connect"});
    EXPECT_TRUE(Errors.Messages.empty());
}

} // namespace
