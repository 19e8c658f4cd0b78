/*
 * Puts commands to a SimulatedCard, as raw wire frames or as TVM201Command values, and checks the
 * relay bits, timer flags, running pulses and frames that result. Two tables hold the cases that
 * depend on a known starting state: a row names the command and the state expected after it. The
 * single tests follow pulses to their end and compare outgoing frames byte for byte. No test waits
 * for a pulse to run out; EndPulse is called in place of the elapsed time.
 */
#include "SimulatedCard.h"
#include "HexFrames.h"
#include "WireFrames.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The card before each command: relays 1 to 4 on, timer flags on relays 3 to 6.
SimulatedCard CardInKnownState() {
    SimulatedCard card;
    // The second byte counts the whole frame, and the one before the closing 03 brings the sum to
    // zero modulo 256: 02 + 06 + 56 + 0F is 6D, and 6D + 93 is 100.
    card.Execute(PacketFromHex("02 06 56 0F 93 03")); // V 0x0F
    card.Execute(PacketFromHex("02 06 45 3C 77 03")); // E 0x3C
    return card;
}

// One command frame and what must follow from it. RelaysOn and Timers are the masks after the
// command, with bit 0 for relay 1; Pulses lists the starts in the order the card must report them.
struct CommandCase {
    const char* Name;
    const char* Frame;
    bool Answered;
    uint8_t RelaysOn;
    uint8_t Timers;
    std::vector<PulseStart> Pulses;
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// CommandCase.
void PrintTo(const CommandCase& row, std::ostream* out) {
    *out << row.Name;
}

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, ChangesTheStateAsTheCommandSays) {
    const CommandCase& row = GetParam();
    SimulatedCard card = CardInKnownState();
    ASSERT_EQ(card.RelaysOn(), 0x0F);
    ASSERT_EQ(card.Timers(), 0x3C);

    const CommandOutcome outcome = card.Execute(PacketFromHex(row.Frame));

    EXPECT_EQ(outcome.Answered, row.Answered);
    EXPECT_EQ(card.RelaysOn(), row.RelaysOn);
    EXPECT_EQ(card.Timers(), row.Timers);
    // Derived from the row, so the constants must match CardInKnownState. Switching on a relay
    // that is on is answered, yet gives 0x0F and 0x3C again and must report no change.
    EXPECT_EQ(outcome.StateChanged, row.RelaysOn != 0x0F || row.Timers != 0x3C);
    ASSERT_EQ(outcome.PulsesStarted.size(), row.Pulses.size());
    for (size_t index = 0; index < row.Pulses.size(); ++index) {
        EXPECT_EQ(outcome.PulsesStarted[index].RelayIndex, row.Pulses[index].RelayIndex);
        EXPECT_EQ(outcome.PulsesStarted[index].Length, row.Pulses[index].Length);
    }
    EXPECT_FALSE(card.InputOn());
}

// The masks follow from 0x0F and 0x3C: T 0x11 turns relay 1 off and relay 5 on, 0x0F ^ 0x11 =
// 0x1E, and D 0x0C leaves 0x3C & ~0x0C = 0x30. A pulse frame carries mask, length and a unit
// letter, 73, 6D or 68 for s, m or h; P 0x81 also starts a pulse on relay 1, which is on already.
// The lambda makes Name part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        CommandCase{"OnSwitchesMaskedRelaysOn", "02 06 4F 30 79 03", true, 0x3F, 0x3C, {}},
        CommandCase{"OnOfAnOnRelayChangesNothing", "02 06 4F 01 A8 03", true, 0x0F, 0x3C, {}},
        CommandCase{"OffSwitchesMaskedRelaysOff", "02 06 46 03 AF 03", true, 0x0C, 0x3C, {}},
        CommandCase{"ToggleFlipsEachMaskedRelay", "02 06 54 11 93 03", true, 0x1E, 0x3C, {}},
        CommandCase{"ForceLeavesExactlyTheMaskOn", "02 06 56 80 22 03", true, 0x80, 0x3C, {}},
        CommandCase{"EnableTimerSetsFlagsOnly", "02 06 45 03 B0 03", true, 0x0F, 0x3F, {}},
        CommandCase{"DisableTimerClearsFlagsOnly", "02 06 44 0C A8 03", true, 0x0F, 0x30, {}},
        CommandCase{"PulseInSeconds", "02 08 50 40 05 73 EE 03", true, 0x4F, 0x3C, {{6, 5s}}},
        CommandCase{"PulseInMinutesOnTwoRelays",
                    "02 08 50 81 02 6D B6 03",
                    true,
                    0x8F,
                    0x3C,
                    {{0, 2min}, {7, 2min}}},
        CommandCase{"PulseInHours", "02 08 50 10 03 68 2B 03", true, 0x1F, 0x3C, {{4, 3h}}},
        CommandCase{
            "PulseOfLengthZeroChangesNothing", "02 08 50 01 00 73 32 03", true, 0x0F, 0x3C, {}},
        CommandCase{
            "PulseWithUnknownUnitChangesNothing", "02 08 50 40 05 78 E9 03", true, 0x0F, 0x3C, {}},
        CommandCase{"StatusRequestChangesNothing", "02 05 52 A7 03", true, 0x0F, 0x3C, {}},
        CommandCase{"MaskZeroChangesNothing", "02 06 4F 00 A9 03", true, 0x0F, 0x3C, {}},
        CommandCase{"ExtraDataBytesAreIgnored", "02 07 54 00 55 4E 03", true, 0x0F, 0x3C, {}},
        // Too short: the checksum would otherwise be read as the mask.
        CommandCase{"OnWithoutMaskIsNotAnswered", "02 05 4F AA 03", false, 0x0F, 0x3C, {}},
        CommandCase{"PulseWithoutLengthIsNotAnswered", "02 06 50 40 68 03", false, 0x0F, 0x3C, {}},
        CommandCase{"UnknownCodeIsNotAnswered", "02 06 5A 01 9D 03", false, 0x0F, 0x3C, {}},
        CommandCase{"CardFramesFromAClientAreNotAnswered",
                    "02 08 53 01 00 00 A2 03",
                    false,
                    0x0F,
                    0x3C,
                    {}}),
    [](const ::testing::TestParamInfo<CommandCase>& row) { return row.param.Name; });

TEST(SimulatedCardPulse, SwitchesTheRelayOffWhenItEnds) {
    SimulatedCard card;
    card.Execute(PacketFromHex("02 08 50 81 02 6D B6 03")); // P 0x81, 2 minutes
    EXPECT_EQ(card.Pulsing(), 0x81);

    // EndPulse takes an index from 0, so 7 is relay 8: bit 0x80 goes and relay 1 keeps its own
    // pulse.
    EXPECT_TRUE(card.EndPulse(7));
    EXPECT_EQ(card.RelaysOn(), 0x01);
    EXPECT_EQ(card.Pulsing(), 0x01);
    EXPECT_FALSE(card.EndPulse(7)) << "a pulse ends once";
    EXPECT_FALSE(card.EndPulse(3)) << "no pulse ran on relay 4";
}

TEST(SimulatedCardPulse, AnyLaterSwitchingCommandReplacesThePulse) {
    struct Case {
        const char* Command;
        uint8_t RelaysOnAfterPulseTime;
    } cases[] = {
        {"02 06 4F 01 A8 03", 0x01}, // O: stays on
        {"02 06 46 01 B1 03", 0x00}, // F: already off
        {"02 06 54 01 A3 03", 0x00}, // T: toggled off, stays off
        {"02 06 56 01 A1 03", 0x01}, // V: forced on, stays on
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Command);
        SimulatedCard card;
        card.Execute(PacketFromHex("02 08 50 01 05 73 2D 03")); // P 0x01, 5 s
        card.Execute(PacketFromHex(row.Command));
        // Asked before the relays are read: for O and V, a pulse still running would switch relay
        // 1 off here and leave 0x00 instead of 0x01.
        EXPECT_FALSE(card.EndPulse(0));
        EXPECT_EQ(card.RelaysOn(), row.RelaysOnAfterPulseTime);
    }
}

TEST(SimulatedCardPulse, TimerFlagsLeaveAPulseRunning) {
    SimulatedCard card;
    card.Execute(PacketFromHex("02 08 50 01 05 73 2D 03"));
    card.Execute(PacketFromHex("02 06 45 03 B0 03")); // E 0x03
    card.Execute(PacketFromHex("02 06 44 03 B1 03")); // D 0x03
    EXPECT_TRUE(card.EndPulse(0));
    EXPECT_EQ(card.RelaysOn(), 0x00);
}

// Where the card has a choice. Before each command: relays 1 to 4 on, timer flags on relays 3
// to 6, and a pulse running on relay 7.
struct ChoiceCase {
    const char* Name;
    CardChoices Choices;
    TVM201Command Command;
    uint8_t RelaysOn;
    uint8_t Timers;
    uint8_t Pulsing;
};

void PrintTo(const ChoiceCase& row, std::ostream* out) {
    *out << row.Name;
}

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, ChangeOnlyWhatTheCommandLeavesToTheCard) {
    const ChoiceCase& row = GetParam();
    SimulatedCard card(row.Choices);
    card.Execute({TVM201Command::Action::SwitchOn, 0x0F});
    card.Execute({TVM201Command::Action::EnableTimer, 0x3C});
    card.Execute({TVM201Command::Action::Pulse, 0x40, 5, TVM201PulseUnit::puSeconds});
    ASSERT_EQ(card.Pulsing(), 0x40);

    // Read from the card and not written as constants, because the flags here are 0x3C or, when
    // the pulse sets its own, 0x7C.
    const TRelayBits pulsing{card.RelaysOn(), card.Timers()};
    const CommandOutcome outcome = card.Execute(row.Command);
    EXPECT_EQ(card.RelaysOn(), row.RelaysOn);
    EXPECT_EQ(card.Timers(), row.Timers);
    EXPECT_EQ(card.Pulsing(), row.Pulsing);
    const TRelayBits after{card.RelaysOn(), card.Timers()};
    EXPECT_EQ(outcome.StateChanged, after != pulsing);
    // Ties the card to the client's rule: a row whose expected state MayReport would not accept
    // fails here even when the masks above match.
    EXPECT_TRUE(row.Command.MayReport(pulsing, after))
        << "a client that knows what the card may choose takes this for the answer";
}

using Action = TVM201Command::Action;
constexpr CardChoices PulseSetsTimer{true, false};
constexpr CardChoices ForceKeepsOthers{false, true};
constexpr CardChoices Both{true, true};

// Rows start from relays 0x4F and flags 0x3C, or 0x7C where the pulse sets its flag. A force that
// keeps the others adds its mask, 0x4F | 0x81 = 0xCF, and ends only pulses inside it, so 0x80
// leaves Pulsing at 0x40 while 0x40 clears it. Flag and pulse are separate: clearing the flag with
// DisableTimer leaves the pulse running.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceTable,
    ::testing::Values(
        ChoiceCase{"ByDefaultAPulseLeavesTheFlags", {}, {Action::RequestStatus}, 0x4F, 0x3C, 0x40},
        ChoiceCase{
            "APulseFlagsItsTimer", PulseSetsTimer, {Action::RequestStatus}, 0x4F, 0x7C, 0x40},
        ChoiceCase{"APulseOfLengthZeroFlagsNothing",
                   PulseSetsTimer,
                   {Action::Pulse, 0x80, 0, TVM201PulseUnit::puSeconds},
                   0x4F,
                   0x7C,
                   0x40},
        ChoiceCase{"SwitchingThePulsedRelayEndsItsFlag",
                   PulseSetsTimer,
                   {Action::SwitchOn, 0x40},
                   0x4F,
                   0x3C,
                   0x00},
        ChoiceCase{"SwitchingAnotherRelayKeepsTheFlag",
                   PulseSetsTimer,
                   {Action::SwitchOff, 0x01},
                   0x4E,
                   0x7C,
                   0x40},
        ChoiceCase{"AForceEndsEveryPulseAndItsFlag",
                   PulseSetsTimer,
                   {Action::Force, 0x80},
                   0x80,
                   0x3C,
                   0x00},
        ChoiceCase{
            "AForceKeepsTheOtherRelays", ForceKeepsOthers, {Action::Force, 0x81}, 0xCF, 0x3C, 0x40},
        ChoiceCase{"AForceKeepsTheOtherPulsesAndTheirFlags",
                   Both,
                   {Action::Force, 0x80},
                   0xCF,
                   0x7C,
                   0x40},
        ChoiceCase{
            "AForceOnThePulsedRelayEndsItsPulse", Both, {Action::Force, 0x40}, 0x4F, 0x3C, 0x00},
        ChoiceCase{"TimerOffClearsTheFlagOfARunningPulse",
                   PulseSetsTimer,
                   {Action::DisableTimer, 0x40},
                   0x4F,
                   0x3C,
                   0x40}),
    [](const ::testing::TestParamInfo<ChoiceCase>& row) { return row.param.Name; });

// Each end clears one relay's bit in both masks, 0x81 to 0x01 to 0x00, so the other pulse keeps
// its relay and flag until its own end.
TEST(SimulatedCardPulse, TheEndOfAFlaggedPulseClearsItsFlag) {
    SimulatedCard card(PulseSetsTimer);
    card.Execute({Action::Pulse, 0x81, 2, TVM201PulseUnit::puMinutes});
    EXPECT_EQ(card.Timers(), 0x81);
    EXPECT_TRUE(card.EndPulse(7));
    EXPECT_EQ(card.RelaysOn(), 0x01);
    EXPECT_EQ(card.Timers(), 0x01);
    EXPECT_TRUE(card.EndPulse(0));
    EXPECT_EQ(card.RelaysOn(), 0x00);
    EXPECT_EQ(card.Timers(), 0x00);
    EXPECT_FALSE(card.EndPulse(0)) << "a pulse ends once";
}

TEST(SimulatedCardFrames, StatusAndNameFramesAreTheWireBytes) {
    SimulatedCard card;
    card.Execute(PacketFromHex("02 06 56 81 21 03")); // V 0x81
    card.Execute(PacketFromHex("02 06 45 01 B2 03")); // E 0x01
    // After 53 come relays, timer flags and input. Setting the input raises the sum by one, so the
    // checksum falls from 21 to 20.
    EXPECT_EQ(card.StatusFrame().ToString(), "02 08 53 81 01 00 21 03 ");
    EXPECT_TRUE(card.SetInput(true));
    EXPECT_FALSE(card.SetInput(true));
    EXPECT_EQ(card.StatusFrame().ToString(), "02 08 53 81 01 01 20 03 ");

    card.SetRelayName(1, "Lamp");
    card.SetInputName("Door");
    // The setters count relays from 0 and the frames from 1: index 1 travels as number 2, and 9 is
    // the input. The length 0A is five framing bytes, the number and four letters.
    EXPECT_EQ(card.NameFrame(2).ToString(), "02 0A 4E 02 4C 61 6D 70 1A 03 ");
    EXPECT_EQ(card.NameFrame(9).ToString(), "02 0A 4E 09 44 6F 6F 72 09 03 ");
    card.SetRelayName(0, "");
    EXPECT_EQ(card.NameFrame(1).Size(), 6) << "an empty name is a 6-byte frame";
}

TEST(SimulatedCardFrames, GreetingIsEveryNameThenTheStatus) {
    SimulatedCard card;
    QList<QByteArray> greeting;
    for (const TVM201Packet& frame : card.Greeting())
        greeting.append(BytesOf(frame));
    EXPECT_EQ(greeting, DefaultGreeting());
}

TEST(SimulatedCardNames, SixteenBytesFitAndSeventeenDoNot) {
    SimulatedCard card;
    card.SetRelayName(7, std::string(16, 'x'));
    // Five framing bytes, the number and 16 letters make 22, the largest frame.
    EXPECT_EQ(card.NameFrame(8).Size(), MaximumFrameSize);
    EXPECT_THROW(card.SetRelayName(7, std::string(17, 'x')), Exception);
    EXPECT_THROW(card.SetInputName(std::string(17, 'x')), Exception);
    // The length is passed because a plain literal would end at the zero byte and give just the
    // name "a".
    EXPECT_THROW(card.SetInputName(std::string("a\0b", 3)), Exception);
    // A refused name must leave the stored one in place.
    EXPECT_EQ(card.RelayName(7), std::string(16, 'x'));
}

} // namespace
