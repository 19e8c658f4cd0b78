#include "MainWindowFixture.h"

#include "CardSession.h"
#include "ManualClock.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor Gray(128, 128, 128);
const QColor Lime(0, 255, 0);

using State = TCardSession::State;

// "Reconnect automatically" off, as the window starts: a card that stops answering is noticed
// like everywhere else, on the session's clock, which the test moves.
class LostCard : public MainWindowTest {
protected:
    void SetUp() override {
        ReconnectClock = &Clock;
        Start();
        QObject::connect(&Form->Session(), &TCardSession::StateChanged, [this](State state) {
            if (state == State::Stopped && LostAtMs < 0)
                LostAtMs = Clock.NowMs();
        });
    }

    int StatusRequests() const {
        const std::string request = FakeCard::Frame('R').toHex(' ').toUpper().toStdString();
        const std::vector<std::string> frames = Frames();
        return static_cast<int>(std::count(frames.begin(), frames.end(), request));
    }
    bool StatusRequestsReceived(int count) {
        return WaitUntil([this, count] { return StatusRequests() >= count; });
    }

    ManualClock Clock;
    // When the connection ended, on the session's clock.
    int64_t LostAtMs = -1;
};

struct SilenceCase {
    const char* name;
    // What the card and the user do before the card falls silent.
    std::function<void(LostCard&)> before;
};

void PrintTo(const SilenceCase& test, std::ostream* out) {
    *out << test.name;
}

class SilentCard : public LostCard, public ::testing::WithParamInterface<SilenceCase> {
public:
    void SendReport(int relaysOn) { Report(relaysOn); }
    TMainForm& TheForm() { return *Form; }
    bool ToggleSent() {
        return WaitUntil([this] { return Card.CommandsButStatusRequests() == "T"; });
    }
};

// The card is gone, frozen or cut off while its kernel may still hold the connection open:
// the window asks for the card's state, and an unanswered request ends the connection as a
// lost one within 30 s, told as an error, with nothing on screen that the card did not report.
TEST_P(SilentCard, EndsTheConnectionAsLostWithin30Seconds) {
    ConnectToCard();
    const int64_t connectedAtMs = Clock.NowMs();
    GetParam().before(*this);
    if (HasFatalFailure())
        return;
    const int64_t silentFromMs = Clock.NowMs();

    Clock.Advance(30000);
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    EXPECT_TRUE(Card.WaitForClientGone()) << "the window closed its end";
    ASSERT_GE(LostAtMs, connectedAtMs);
    EXPECT_LE(LostAtMs - silentFromMs, 30000);
    EXPECT_GE(StatusRequests(), 1) << "asked before giving up";
    EXPECT_EQ(Form->Session().CurrentState(), State::Stopped);
    EXPECT_FALSE(Clock.Pending()) << "no attempt again without \"Reconnect automatically\"";

    HandleQueuedCalls();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, "Relvane");
    EXPECT_EQ(Boxes[0].text, "The card stopped answering.");
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
    EXPECT_TRUE(Form->Ui().HostEdit->isEnabled());
    EXPECT_FALSE(Form->Ui().RelayActions[0]->isEnabled());
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), Gray) << index;
}

INSTANTIATE_TEST_SUITE_P(Silences, SilentCard,
                         ::testing::Values(
                             // Accepts the connection and never sends a byte: a black-holed link.
                             SilenceCase{"NeverAnswersAnything", [](LostCard&) {}},
                             SilenceCase{"FrozenAfterItsReport",
                                         [](LostCard& test) {
                                             static_cast<SilentCard&>(test).SendReport(0x05);
                                         }},
                             SilenceCase{"FrozenWithACommandInFlight",
                                         [](LostCard& test) {
                                             auto& silent = static_cast<SilentCard&>(test);
                                             silent.SendReport(0x05);
                                             QTest::keyClick(&silent.TheForm(), Qt::Key_F1);
                                             ASSERT_TRUE(silent.ToggleSent());
                                         }}),
                         [](const auto& row) { return std::string(row.param.name); });

// The same request answered keeps the connection and shows the answer: the silence, not the
// question, ends a connection.
TEST_F(LostCard, AnAnsweredStatusRequestKeepsTheConnection) {
    ConnectToCard();
    Report(0x01);
    const int requestsBefore = StatusRequests();
    Clock.Advance(TCardSession::QuietIntervalMs);
    ASSERT_TRUE(StatusRequestsReceived(requestsBefore + 1));
    Report(0x02);
    Clock.Advance(TCardSession::AnswerDeadlineMs);
    HandleQueuedCalls();
    EXPECT_TRUE(Form->VM201().Connected());
    EXPECT_EQ(Form->Session().CurrentState(), State::Ready);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Form->Ui().Shapes[1]->BrushColor(), Lime);
    EXPECT_EQ(LostAtMs, -1);
}

} // namespace
