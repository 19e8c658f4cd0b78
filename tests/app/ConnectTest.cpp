#include "MainWindowFixture.h"

namespace {

class Connecting : public MainWindowTest {
protected:
    void SetUp() override { Start(); }
};

TEST_F(Connecting, EnterInHostConnectsAndF12Disconnects) {
    Form->PortEdit->setText(QString::number(Card.Port()));
    Form->HostEdit->setFocus();
    QTest::keyClick(Form->HostEdit, Qt::Key_Return);
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->ConnectButton->text(), "&Disconnect");
    QTest::keyClick(Form, Qt::Key_F12);
    EXPECT_FALSE(Form->VM201().Connected());
    EXPECT_EQ(Form->ConnectButton->text(), "&Connect");
    EXPECT_TRUE(Card.WaitForClientGone());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Connecting, ConnectButtonClickConnects) {
    Form->PortEdit->setText(QString::number(Card.Port()));
    QTest::mouseClick(Form->ConnectButton, Qt::LeftButton);
    ASSERT_TRUE(Card.WaitForClient());
}

TEST_F(Connecting, RefusedConnectionShowsTheErrorAndStaysDisconnected) {
    uint16_t port = 0;
    {
        FakeCard gone;
        port = gone.Port();
    }
    Form->PortEdit->setText(QString::number(port));
    Form->ConnectAction->Execute();
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    EXPECT_EQ(Boxes[0].caption, "Relvane");
    EXPECT_EQ(Boxes[0].text, "Connection failed. The attempt to connect was forcefully rejected.");
    EXPECT_FALSE(Form->VM201().Connected());
    EXPECT_EQ(Form->ConnectAction->text(), "&Connect");
    EXPECT_FALSE(Form->AllOffAction->isEnabled());
}

TEST_F(Connecting, PortTextThatIsNoIntegerIsReported) {
    Form->PortEdit->setText("97a");
    Form->ConnectAction->Execute();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "'97a' is not a valid integer value.");
    EXPECT_FALSE(Card.WaitForClient(200));
}

TEST_F(Connecting, PortFieldTakesOnlyDigits) {
    Form->PortEdit->clear();
    Form->PortEdit->setFocus();
    QTest::keyClicks(Form->PortEdit, "12a-3456789");
    EXPECT_EQ(Form->PortEdit->text(), "12345");
}

TEST_F(Connecting, EmptyHostIsReported) {
    Form->HostEdit->clear();
    Form->ConnectAction->Execute();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Failed to connect.");
    EXPECT_EQ(Form->ConnectAction->text(), "&Connect");
}

TEST_F(Connecting, AltXClosesTheWindow) {
    ASSERT_TRUE(Form->isVisible());
    QTest::keyClick(Form, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(Connecting, ShutdownClosesTheConnectionSilently) {
    ConnectToCard();
    int disconnects = 0;
    Form->OwnVM201().OnDisconnect = [&](TVM201&) { ++disconnects; };
    Owner.reset();
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(Card.WaitForClientGone());
}

} // namespace
