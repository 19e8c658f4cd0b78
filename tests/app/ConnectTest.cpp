/*
 * Drives the window's connect and disconnect commands through keys, clicks and actions against a
 * fake card on a local port. The fixture starts the window without arguments, and a test that
 * needs the card first puts the card's port into the port field. Network results arrive later and
 * are waited for, while bad input is reported before the command returns. The remaining tests
 * cover typing into the port field, closing the window and destroying it while connected.
 */
#include "MainWindowFixture.h"

namespace {

class Connecting : public MainWindowTest {
protected:
    void SetUp() override { Start(); }
};

TEST_F(Connecting, EnterInHostConnectsAndF12Disconnects) {
    Form->Ui().PortEdit->setText(QString::number(Card.Port()));
    Form->Ui().HostEdit->setFocus();
    QTest::keyClick(Form->Ui().HostEdit, Qt::Key_Return);
    ASSERT_TRUE(Card.WaitForClient());
    // The card can see its client before the window has handled the connection, so the window's
    // own state needs a second wait.
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->Ui().ConnectButton->text(), "&Disconnect");
    QTest::keyClick(Form, Qt::Key_F12);
    EXPECT_FALSE(Form->VM201().Connected());
    EXPECT_EQ(Form->Ui().ConnectButton->text(), "&Connect");
    EXPECT_TRUE(Card.WaitForClientGone());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Connecting, ConnectButtonClickConnects) {
    Form->Ui().PortEdit->setText(QString::number(Card.Port()));
    QTest::mouseClick(Form->Ui().ConnectButton, Qt::LeftButton);
    ASSERT_TRUE(Card.WaitForClient());
}

TEST_F(Connecting, RefusedConnectionShowsTheErrorAndStaysDisconnected) {
    const RefusingPort refusing;
    Form->Ui().PortEdit->setText(QString::number(refusing.Port()));
    Form->Ui().ConnectAction->Execute();
    // The refusal comes back through the event loop, so the box is not there yet when Execute
    // returns.
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    EXPECT_EQ(Boxes[0].caption, "Relvane");
    EXPECT_EQ(Boxes[0].text, "Connection failed. The attempt to connect was forcefully rejected.");
    EXPECT_FALSE(Form->VM201().Connected());
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
    EXPECT_FALSE(Form->Ui().AllOffAction->isEnabled());
}

TEST_F(Connecting, PortTextThatIsNoIntegerIsReported) {
    int stateChanges = 0;
    QObject::connect(&Form->Session(), &TCardSession::StateChanged, [&] { ++stateChanges; });
    // setText puts in a letter that typing cannot, as PortFieldTakesOnlyDigits shows, so the check
    // made on connecting is reached.
    Form->Ui().PortEdit->setText("97a");
    Form->Ui().ConnectAction->Execute();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "'97a' is not a valid integer value.");
    // An attempt would have left the stopped state before Execute returned.
    EXPECT_EQ(stateChanges, 0) << "a connection was attempted";
}

TEST_F(Connecting, PortFieldTakesOnlyDigits) {
    Form->Ui().PortEdit->clear();
    Form->Ui().PortEdit->setFocus();
    // Key events pass through the field's input filter: "a" and "-" are dropped, and after 12345
    // the field takes no more digits.
    QTest::keyClicks(Form->Ui().PortEdit, "12a-3456789");
    EXPECT_EQ(Form->Ui().PortEdit->text(), "12345");
}

TEST_F(Connecting, EmptyHostIsReported) {
    Form->Ui().HostEdit->clear();
    Form->Ui().ConnectAction->Execute();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Failed to connect.");
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
}

TEST_F(Connecting, AltXClosesTheWindow) {
    ASSERT_TRUE(Form->isVisible());
    QTest::keyClick(Form, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(Connecting, ShutdownClosesTheConnectionSilently) {
    ConnectToCard();
    int changes = 0;
    // Connected after ConnectToCard, so the changes made while connecting are not counted.
    QObject::connect(&Form->Session(), &TCardSession::StateChanged, [&] { ++changes; });
    // Form must not be used after this; the checks below need just the counter and the card.
    Owner.reset();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(Card.WaitForClientGone());
}

} // namespace
