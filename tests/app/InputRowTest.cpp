#include "MainWindowFixture.h"

#include <QLabel>

namespace {

const QColor Gray(128, 128, 128);
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);

class InputRow : public MainWindowTest {
protected:
    void SetUp() override { Start(); }

    void ExpectRow(const QString& name, const QString& tooltip, const QColor& color) {
        EXPECT_EQ(Form->Ui().InputLabel->text(), name);
        EXPECT_EQ(Form->Ui().InputLabel->toolTip(), tooltip);
        EXPECT_EQ(Form->Ui().InputShape->toolTip(), tooltip);
        EXPECT_EQ(Form->Ui().InputShape->BrushColor(), color);
    }
};

TEST_F(InputRow, FollowsConnectStatusAndDisconnect) {
    ExpectRow("Input", "", Gray);

    ConnectToCard();
    ExpectRow("Input", "", Gray);

    // The name and the report are frames of their own and may be read apart: the name shows
    // as it comes, the state only once the report behind it has been handled.
    Card.Send(FakeCard::NameFrame(9, "Doorbell"));
    Report(0x00, 1);
    ExpectRow("Doorbell", "Doorbell is on", Lime);
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), Red) << "the input is no relay";

    Card.Send(FakeCard::StatusFrame(0x01, 0x00, 0));
    ASSERT_TRUE(WaitUntil([this] { return Form->Ui().InputShape->BrushColor() == Red; }));
    ExpectRow("Doorbell", "Doorbell is off", Red);
    EXPECT_EQ(Form->Ui().Shapes[0]->BrushColor(), Lime);

    Card.Send(FakeCard::StatusFrame(0x00, 0x00, 1));
    ASSERT_TRUE(WaitUntil([this] { return Form->Ui().InputShape->BrushColor() == Lime; }));
    EXPECT_TRUE(FramesBeforeFence().empty()) << "showing the input sends nothing";

    // The name stays from the last report; colour and hint say the state is unknown now.
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    ExpectRow("Doorbell", "", Gray);
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(InputRow, NameIsShownAsTheCardSendsIt) {
    ConnectToCard();
    // An ampersand is no accelerator here, and spaces are kept.
    Card.Send(FakeCard::NameFrame(9, "Door & gate "));
    Report(0x00);
    EXPECT_EQ(Form->Ui().InputLabel->text(), "Door & gate ");
    EXPECT_EQ(Form->Ui().InputLabel->toolTip(), "Door & gate  is off");
}

TEST_F(InputRow, AddsOneRowUnderTheRelaysAndMovesNothingElse) {
    EXPECT_EQ(Form->centralWidget()->size(), QSize(280, 281 + 23));
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(Form->Ui().Shapes[index]->geometry(), QRect(8, 91 + 23 * index, 13, 13));
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->geometry(), QRect(31, 89 + 23 * index, 232, 17));
    }
    EXPECT_EQ(Form->Ui().sPanel1->geometry(), QRect(0, 0, 280, 73));
    EXPECT_EQ(Form->Ui().InputShape->geometry(), QRect(8, 91 + 23 * 8, 13, 13));
    EXPECT_EQ(Form->Ui().InputLabel->y(), 89 + 23 * 8);
    EXPECT_GE(Form->Ui().InputLabel->x(), 31) << "the name lines up with the relays' captions";
    EXPECT_LE(Form->Ui().InputLabel->geometry().right(), 31 + 232);
    EXPECT_EQ(Form->Ui().InputLabel->focusPolicy(), Qt::NoFocus) << "nothing to switch";
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
}

} // namespace
