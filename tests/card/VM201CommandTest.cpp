/*
 * Checks how relay commands turn into frames and back, and what they do to the relay and timer
 * bits. One table sends each command out through Frame and reads it back through FromFrame; a
 * second lists frames that must give no command. A third applies commands to one fixed starting
 * state and checks both the predicted bits and the bits a card may report differently. The last
 * test covers the command letters that get no status in answer.
 */
#include "VM201Command.h"
#include "CardVocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = TVM201Command::Action;
using Unit = TVM201PulseUnit;

// The command's frame as the card receives it, with checksum and end byte.
std::string WireText(const TVM201Packet& frame) {
    return frame.ToString();
}

TVM201Packet Frame(uint8_t command, std::vector<uint8_t> data) {
    return MakeFrame(command, data);
}

struct CommandFrameCase {
    const char* Name;
    TVM201Command Command;
    // Hex text as ToString writes it, with a blank after every byte including the last.
    const char* Wire;
    const char* Description;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name on a
// failure, in place of a dump of the object's bytes.
void PrintTo(const CommandFrameCase& row, std::ostream* out) {
    *out << row.Name;
}

class CommandFrames : public ::testing::TestWithParam<CommandFrameCase> {};

// Both ways: the frame a command goes out as, and the command read back from that frame.
TEST_P(CommandFrames, GoOutAsTheCardsFrameAndReadBackTheSame) {
    const CommandFrameCase& row = GetParam();
    const TVM201Packet frame = row.Command.Frame();
    EXPECT_EQ(WireText(frame), row.Wire);
    EXPECT_TRUE(AnsweredWithStatus(frame.Command()));
    // FromFrame returns an optional. An empty one compares unequal to any command, so a frame that
    // is not recognised fails here without a separate check.
    EXPECT_EQ(TVM201Command::FromFrame(frame), row.Command);
    EXPECT_EQ(row.Command.Describe(), row.Description);
}

// Bit n of the mask stands for relay n + 1: 0x04 is relay 3 and 0x11 is relays 1 and 5. A pulse
// carries mask, length and unit letter, so ten minutes on relay 2 goes out as 02 0A 6D, where 6D
// is 'm'. The length 255 is the largest that fits its single byte.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, CommandFrames,
    ::testing::Values(
        CommandFrameCase{"SwitchOn", {Action::SwitchOn, 0x04}, "02 06 4F 04 A5 03 ", "relay 3 on"},
        CommandFrameCase{
            "SwitchOffAll", {Action::SwitchOff, 0xFF}, "02 06 46 FF B3 03 ", "all relays off"},
        CommandFrameCase{
            "ToggleTwo", {Action::Toggle, 0x11}, "02 06 54 11 93 03 ", "relays 1 5 toggle"},
        CommandFrameCase{"Force", {Action::Force, 0x80}, "02 06 56 80 22 03 ", "force relay 8"},
        CommandFrameCase{"EnableTimer",
                         {Action::EnableTimer, 0x03},
                         "02 06 45 03 B0 03 ",
                         "relays 1 2 timer on"},
        CommandFrameCase{"DisableTimer",
                         {Action::DisableTimer, 0x08},
                         "02 06 44 08 AC 03 ",
                         "relay 4 timer off"},
        CommandFrameCase{"PulseSeconds",
                         {Action::Pulse, 0x40, 5, Unit::puSeconds},
                         "02 08 50 40 05 73 EE 03 ",
                         "relay 7 pulse 5s"},
        CommandFrameCase{"PulseMinutes",
                         {Action::Pulse, 0x02, 10, Unit::puMinutes},
                         "02 08 50 02 0A 6D 2D 03 ",
                         "relay 2 pulse 10m"},
        CommandFrameCase{"PulseHours",
                         {Action::Pulse, 0x10, 255, Unit::puHours},
                         "02 08 50 10 FF 68 2F 03 ",
                         "relay 5 pulse 255h"},
        CommandFrameCase{
            "RequestStatus", {Action::RequestStatus}, "02 05 52 A7 03 ", "status request"}),
    [](const auto& row) { return std::string(row.param.Name); });

struct NoCommandCase {
    const char* Name;
    TVM201Packet Frame;
};

void PrintTo(const NoCommandCase& row, std::ostream* out) {
    *out << row.Name;
}

class FramesWithoutACommand : public ::testing::TestWithParam<NoCommandCase> {};

// What the card would not carry out: the simulated card leaves these unanswered.
TEST_P(FramesWithoutACommand, ReadAsNone) {
    EXPECT_EQ(TVM201Command::FromFrame(GetParam().Frame), std::nullopt);
}

// The first two rows have a known letter but too few data bytes: no mask, and a pulse with two of
// its three bytes. The user name and password rows have their full nine bytes and still read as
// none, because they are not relay commands.
INSTANTIATE_TEST_SUITE_P(
    Frames, FramesWithoutACommand,
    ::testing::Values(NoCommandCase{"SwitchOnWithoutItsMask", Frame(CommandSwitchOn, {})},
                      NoCommandCase{"PulseWithoutItsUnit", Frame(CommandPulse, {0x01, 0x05})},
                      NoCommandCase{"UserName", Frame(CommandUsername, std::vector<uint8_t>(9))},
                      NoCommandCase{"Password", Frame(CommandPassword, std::vector<uint8_t>(9))},
                      NoCommandCase{"StatusReport", Frame(ReplyStatus, {0, 0, 0})},
                      NoCommandCase{"UnknownLetter", Frame('Z', {0x01})}),
    [](const auto& row) { return std::string(row.param.Name); });

// The frame has its full length, so it still reads as a pulse with its mask; only the length
// changes, from the 5 sent to 0. The relay bits table below shows that such a pulse switches
// nothing.
TEST(CommandFrames, APulseOfAnUnknownUnitReadsAsLengthZero) {
    const auto command = TVM201Command::FromFrame(Frame(CommandPulse, {0x40, 0x05, 'x'}));
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->What, Action::Pulse);
    EXPECT_EQ(command->Mask, 0x40);
    EXPECT_EQ(command->PulseLength, 0);
}

struct RelayBitsCase {
    const char* Name;
    TVM201Command Command;
    // The state expected after the command, starting from relays 0x03 and timers 0x05.
    TRelayBits After;
    // The bits the card may report either way.
    TRelayBits LeftToCard;
};

void PrintTo(const RelayBitsCase& row, std::ostream* out) {
    *out << row.Name;
}

class RelayBits : public ::testing::TestWithParam<RelayBitsCase> {};

// Relays 1 and 2 on, timers of relays 1 and 3 set; every command's mask is relays 2 and 3, one
// of them on and one off, so that setting, clearing and flipping each show.
TEST_P(RelayBits, AreWhatTheCardMakesOfThem) {
    const TRelayBits before{0x03, 0x05};
    EXPECT_EQ(GetParam().Command.AppliedTo(before), GetParam().After);
}

// A card may report any value of the bits left to it, and nothing else: every bit flipped on
// its own is allowed exactly where the command leaves it to the card.
TEST_P(RelayBits, LeaveTheCardOnlyWhatTheCommandDoesNotDecide) {
    const TVM201Command& command = GetParam().Command;
    const TRelayBits before{0x03, 0x05};
    const TRelayBits after = command.AppliedTo(before);
    EXPECT_EQ(command.LeftToCard(), GetParam().LeftToCard);
    EXPECT_TRUE(command.MayReport(before, after));
    // For Force with mask 0x06 the predicted relays are 0x06 and the bits left to the card are
    // 0xF9. Flipping bit 0 gives 0x07, which must be accepted; flipping bit 1 gives 0x04, which
    // must be refused because the command decides relay 2.
    for (int bit = 0; bit < RelayCount; ++bit) {
        SCOPED_TRACE(bit);
        const auto flip = static_cast<uint8_t>(1u << bit);
        EXPECT_EQ(command.MayReport(before, {static_cast<uint8_t>(after.On ^ flip), after.Timers}),
                  (GetParam().LeftToCard.On & flip) != 0);
        EXPECT_EQ(command.MayReport(before, {after.On, static_cast<uint8_t>(after.Timers ^ flip)}),
                  (GetParam().LeftToCard.Timers & flip) != 0);
    }
    // Flips all the free bits at once, since the loop tries them only one at a time. For Force
    // this is relays 0x06 ^ 0xF9 = 0xFF and timers 0x05 ^ 0xFF = 0xFA.
    const TRelayBits everyChoice{static_cast<uint8_t>(after.On ^ GetParam().LeftToCard.On),
                                 static_cast<uint8_t>(after.Timers ^ GetParam().LeftToCard.Timers)};
    EXPECT_TRUE(command.MayReport(before, everyChoice));
}

// From relays 0x03, mask 0x06 gives 0x03 | 0x06 = 0x07 for on, 0x03 & ~0x06 = 0x01 for off and
// 0x03 ^ 0x06 = 0x05 for toggle. These leave the timers of the masked relays to the card, while
// the timer commands leave nothing open. A pulse of length zero predicts no change but leaves the
// masked relays open too.
INSTANTIATE_TEST_SUITE_P(
    EveryAction, RelayBits,
    ::testing::Values(
        RelayBitsCase{"SwitchOn", {Action::SwitchOn, 0x06}, {0x07, 0x05}, {0x00, 0x06}},
        RelayBitsCase{"SwitchOff", {Action::SwitchOff, 0x06}, {0x01, 0x05}, {0x00, 0x06}},
        RelayBitsCase{"Toggle", {Action::Toggle, 0x06}, {0x05, 0x05}, {0x00, 0x06}},
        RelayBitsCase{
            "ForceLeavesOnlyTheMaskOn", {Action::Force, 0x06}, {0x06, 0x05}, {0xF9, 0xFF}},
        RelayBitsCase{"EnableTimer", {Action::EnableTimer, 0x06}, {0x03, 0x07}, {0x00, 0x00}},
        RelayBitsCase{"DisableTimer", {Action::DisableTimer, 0x06}, {0x03, 0x01}, {0x00, 0x00}},
        RelayBitsCase{"PulseSwitchesOn",
                      {Action::Pulse, 0x06, 10, Unit::puMinutes},
                      {0x07, 0x05},
                      {0x00, 0x06}},
        RelayBitsCase{"PulseOfLengthZeroChangesNothing",
                      {Action::Pulse, 0x06, 0, Unit::puSeconds},
                      {0x03, 0x05},
                      {0x06, 0x06}},
        RelayBitsCase{"StatusRequestChangesNothing",
                      {Action::RequestStatus, 0x06},
                      {0x03, 0x05},
                      {0x00, 0x00}}),
    [](const auto& row) { return std::string(row.param.Name); });

// The letters that do get a status are checked with the frames table above; this is the other
// half, including a letter outside the vocabulary. The data length is an optional, so an unknown
// letter gives nullopt, which stays distinct from a command that carries no data.
TEST(CardVocabulary, OnlyRelayCommandsAndTheStatusRequestAreAnsweredWithAStatus) {
    for (const uint8_t letter : {CommandUsername, CommandPassword, ReplyAuthRequired, ReplyClosing,
                                 ReplyName, ReplyStatus, ReplyAuthFailed, uint8_t{'Z'}})
        EXPECT_FALSE(AnsweredWithStatus(letter)) << letter;
    EXPECT_EQ(CommandDataLength(CommandUsername), 9);
    EXPECT_EQ(CommandDataLength('Z'), std::nullopt);
}

} // namespace
