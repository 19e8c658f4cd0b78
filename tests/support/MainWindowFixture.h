#pragma once

#include "Application.h"
#include "AuthenticationFrm.h"
#include "CardSession.h"
#include "FakeCard.h"
#include "Main.h"
#include "ManualClock.h"
#include "MessageBox.h"
#include "RegistryIniFile.h"
#include "SavedConnections.h"
#include "Shape.h"
#include "VM201.h"
#include "WireFrames.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// The real main window and sign-in dialog as the program builds them, a fake card on loopback,
// and every error box recorded instead of shown.
class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        Owner.reset();
        MessageBox::SetReplacement(nullptr);
    }

    // Starts the window as the program does, with these arguments.
    void Start(const QStringList& arguments = {}) {
        MessageBox::InstallAsExceptionDisplay();
        MessageBox::SetReplacement(
            [this](const MessageBox::Shown& shown) { Boxes.push_back(shown); });
        Owner = std::make_unique<TApplication>(arguments, Location());
        Owner->ReconnectClock = ReconnectClock     ? ReconnectClock
                                : RealSessionClock ? nullptr
                                                   : &StillClock;
        Form = new TMainForm(*Owner);
        Form->AfterConstruction();
        Dialog = new TAuthenticationForm(Form);
        Owner->InsertComponent(Dialog);
        Owner->AuthenticationForm = Dialog;
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    }

    // Connects and waits until the card has taken this connection too: the card may not have
    // seen an earlier one of the window's end yet, and what the test sends must reach this one.
    void ConnectToCard() {
        const int accepted = Card.ClientsAccepted();
        Form->Ui().HostEdit->setText("127.0.0.1");
        Form->Ui().PortEdit->setText(QString::number(Card.Port()));
        Form->Ui().ConnectAction->Execute();
        ASSERT_TRUE(
            WaitUntil([&] { return Card.ClientsAccepted() > accepted && Card.HasClient(); }));
        ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    }

    // Sends a status report and waits until the window's session has reported it.
    void Report(int relaysOn, int input = 0) {
        QSignalSpy shown(&Form->Session(), &TCardSession::StatusChanged);
        Card.Send(FakeCard::StatusFrame(relaysOn, 0, input));
        ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    }

    // The frames the card has received, one "02 06 54 04 A0 03" string each, once count arrived.
    std::vector<std::string> FramesReceived(int count) {
        EXPECT_TRUE(WaitUntil([&] { return Frames().size() >= static_cast<size_t>(count); }))
            << "received only " << Frames().size() << " frames";
        return Frames();
    }

    // Proves that nothing more was sent, where a short wait would only show that it was late:
    // the window's session sends a fence frame, a pulse of no relay (nothing in the window
    // sends one), and once the card has it, everything sent before it on the connection has
    // arrived too. Returns the frames before the fence.
    std::vector<std::string> FramesBeforeFence() {
        Form->Session().Pulse(0x00, 1, TVM201PulseUnit::puSeconds);
        const std::string fence = FenceFrame();
        std::vector<std::string> frames;
        const auto fenceArrived = [&] {
            frames = Frames();
            return std::find(frames.begin(), frames.end(), fence) != frames.end();
        };
        EXPECT_TRUE(WaitUntil(fenceArrived)) << "the fence frame never arrived";
        frames.erase(std::find(frames.begin(), frames.end(), fence), frames.end());
        return frames;
    }

    // A fence for the window's queued calls (the connection's errors reach it queued): a call
    // queued now runs after every call queued before it, so once it has run they all have.
    void HandleQueuedCalls() {
        bool fenced = false;
        QMetaObject::invokeMethod(
            Form, [&fenced] { fenced = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(WaitUntil([&fenced] { return fenced; })) << "the fence call never ran";
    }

    static std::string FenceFrame() {
        return FakeCard::Frame('P', {0x00, 1, 's'}).toHex(' ').toUpper().toStdString();
    }

    std::vector<std::string> Frames() const {
        std::vector<std::string> frames;
        for (const QByteArray& frame : SplitFrames(Card.Received()))
            frames.push_back(frame.toHex(' ').toUpper().toStdString());
        return frames;
    }

    static std::string Frame(char command, int mask) {
        return FakeCard::Frame(command, {mask}).toHex(' ').toUpper().toStdString();
    }

    // A fresh home for each test: settings and key live in its folders.
    SettingsLocation Location() const {
        return {Home.filePath(QStringLiteral("config")), Home.filePath(QStringLiteral("data"))};
    }

    // The five saved connections and each one's credentials, where the window reads them.
    void StoreSavedConnections(TRegistryIniFile& store, const TSavedConnections& connections) {
        SaveSavedConnections(store, connections);
        for (int number = 1; number <= 5; ++number)
            ASSERT_EQ(SaveSavedConnectionCredentials(
                          store, number, connections[static_cast<size_t>(number - 1)], Location()),
                      "");
    }

    QTemporaryDir Home;
    FakeCard Card;
    std::unique_ptr<TApplication> Owner;
    TMainForm* Form = nullptr;
    TAuthenticationForm* Dialog = nullptr;
    std::vector<MessageBox::Shown> Boxes;
    // Set before Start to let the test decide when the card session's waits end.
    SessionClock* ReconnectClock = nullptr;
    // Without either, the session's clock stands still: it sends nothing on its own (no status
    // request to a card slow to greet or quiet for a while), so the frames a test sees are
    // those of the window's commands.
    bool RealSessionClock = false;
    ManualClock StillClock;
};
