/*
 * Runs one parameterised test for each kind of command, with the simulated card and the client
 * session side by side in the test process. SetUp brings the card to a known state before the
 * session connects; the test body then sends a single command and waits for its answer. Three
 * views must agree afterwards: the last frame in the simulator's log, the relays as the session
 * sees them, and the masks held by the card itself. The waits run the event loop, which the
 * sockets need to make progress.
 */
#include "CardServer.h"

#include "CardSession.h"
#include "VM201Command.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every kind of command, sent as the shared command value through the card session to the
// simulated card on a real loopback socket: the frame the simulator logged on its way in, and
// the state the card reported back in answer.

namespace {

using Action = TVM201Command::Action;
using Unit = TVM201PulseUnit;

// Both masks give the whole state expected after the command, not the change; bit 0 stands for
// relay 1. Toggle with 0x11 flips relays 1 and 5 of the starting 0x0F, which gives 0x1E.
struct SharedCommandCase {
    const char* Name;
    TVM201Command Command;
    const char* LoggedFrame;
    uint8_t RelaysOn;
    uint8_t Timers;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SharedCommandCase& row, std::ostream* out) {
    *out << row.Name;
}

class CommandThroughTheSession : public ::testing::TestWithParam<SharedCommandCase> {
protected:
    void SetUp() override {
        SessionSettings settings;
        settings.Log = [this](const std::string& line) { FSimulatorLog.push_back(line); };
        FServer = std::make_unique<CardServer>(settings);
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the
        // session asks the server for the number below.
        ASSERT_TRUE(FServer->Listen(QHostAddress::LocalHost, 0));
        // The card before each command: relays 1 to 4 on, timer flags on relays 3 to 6.
        FServer->Card().Execute(TVM201Command{Action::Force, 0x0F});
        FServer->Card().Execute(TVM201Command{Action::EnableTimer, 0x3C});
        FSession.SetHost(QStringLiteral("127.0.0.1"));
        FSession.SetPort(FServer->Port());
        FSession.Start();
        QTRY_VERIFY_WITH_TIMEOUT(FSession.Ready(), 5000);
    }

    // The log lines of frames the simulator received.
    std::vector<std::string> FramesIn() const {
        std::vector<std::string> frames;
        // Keeps incoming frames apart from the other log lines; what follows the marker is the
        // frame as hex pairs.
        const std::string marker = "] in  ";
        for (const std::string& line : FSimulatorLog)
            if (const size_t at = line.find(marker); at != std::string::npos)
                frames.push_back(line.substr(at + marker.size()));
        return frames;
    }

    // Declared first: the server logs until it is gone.
    std::vector<std::string> FSimulatorLog;
    std::unique_ptr<CardServer> FServer;
    // Declared last and so destroyed first, while the server it is connected to still exists.
    TCardSession FSession;
};

TEST_P(CommandThroughTheSession, GoesOutAsItsFrameAndTheCardReportsItsEffect) {
    const SharedCommandCase& row = GetParam();
    // Read before the send: the wait below looks for exactly one answer more than this.
    const int64_t answered = FSession.RequestsAnswered();

    FSession.Send(row.Command);
    QTRY_VERIFY_WITH_TIMEOUT(FSession.RequestsAnswered() == answered + 1, 5000);

    const std::vector<std::string> frames = FramesIn();
    ASSERT_FALSE(frames.empty());
    // The log puts a blank after the last byte too, which the table leaves out.
    EXPECT_EQ(frames.back(), std::string(row.LoggedFrame) + " ");
    const TVM201& card = FSession.Card();
    for (int index = 0; index < card.Relays().Count(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(card.Relays().GetRelay(index)->Powered(), (row.RelaysOn & (1 << index)) != 0);
        EXPECT_EQ(card.Relays().GetRelay(index)->Timer(), (row.Timers & (1 << index)) != 0);
    }
    EXPECT_EQ(FServer->Card().RelaysOn(), row.RelaysOn);
    EXPECT_EQ(FServer->Card().Timers(), row.Timers);
}

// Expected masks follow from the starting state, relays 0x0F and timers 0x3C. DisableTimer with
// 0x0C leaves 0x30 of the timers, while Force with 0x80 replaces the relay mask instead of adding
// to it. A pulse adds its relays and leaves the timer flags alone.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, CommandThroughTheSession,
    ::testing::Values(
        SharedCommandCase{"SwitchOn", {Action::SwitchOn, 0x30}, "02 06 4F 30 79 03", 0x3F, 0x3C},
        SharedCommandCase{"SwitchOff", {Action::SwitchOff, 0x03}, "02 06 46 03 AF 03", 0x0C, 0x3C},
        SharedCommandCase{"Toggle", {Action::Toggle, 0x11}, "02 06 54 11 93 03", 0x1E, 0x3C},
        SharedCommandCase{"Force", {Action::Force, 0x80}, "02 06 56 80 22 03", 0x80, 0x3C},
        SharedCommandCase{
            "EnableTimer", {Action::EnableTimer, 0x03}, "02 06 45 03 B0 03", 0x0F, 0x3F},
        SharedCommandCase{
            "DisableTimer", {Action::DisableTimer, 0x0C}, "02 06 44 0C A8 03", 0x0F, 0x30},
        SharedCommandCase{"PulseInSeconds",
                          {Action::Pulse, 0x40, 5, Unit::puSeconds},
                          "02 08 50 40 05 73 EE 03",
                          0x4F,
                          0x3C},
        SharedCommandCase{"PulseInMinutes",
                          {Action::Pulse, 0x81, 2, Unit::puMinutes},
                          "02 08 50 81 02 6D B6 03",
                          0x8F,
                          0x3C},
        SharedCommandCase{"PulseInHours",
                          {Action::Pulse, 0x10, 3, Unit::puHours},
                          "02 08 50 10 03 68 2B 03",
                          0x1F,
                          0x3C},
        SharedCommandCase{"RequestStatus", {Action::RequestStatus}, "02 05 52 A7 03", 0x0F, 0x3C}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
