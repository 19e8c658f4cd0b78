/*
 * Puts the client in front of peers that flood it, send one byte at a time or stay silent, and
 * then through a thousand connection cycles. RawPeer plays the bad peers on its own thread, so its
 * blocking sends do not hold up the event loop being measured. The tests run that loop through
 * WaitUntil and check the window, the message boxes, the loop's lateness and the resources in use.
 * Time limits are real ones, as the fixture selects the real session clock before Start.
 */
#include "MainWindowFixture.h"
#include "RawPeer.h"
#include "ResidentMemory.h"
#include "ResponsivenessProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory and its own tables resident, so memory limits are skipped in
// such builds and the lateness limit is relaxed.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

int OpenFileDescriptors() {
    // The System filter is needed because sockets and pipes appear here as links that lead to no
    // regular file.
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// Junk that can never start a frame: no start byte in it.
QByteArray Junk(int size) {
    QByteArray junk(size, '\0');
    for (char& byte : junk) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        // 0x02 is the start byte; replacing it keeps the junk from being taken for a frame.
        if (byte == '\x02')
            byte = '\x7F';
    }
    return junk;
}

class HostilePeer : public MainWindowTest {
protected:
    void SetUp() override {
        // The session's waits run as they would for a user.
        RealSessionClock = true;
        Start();
    }

    void ConnectTo(uint16_t port) {
        Form->Ui().PortEdit->setText(QString::number(port));
        Form->Ui().ConnectAction->Execute();
        ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    }
};

TEST_F(HostilePeer, FloodOfJunkAndFramesKeepsTheWindowResponsiveAndMemoryBounded) {
    constexpr int Megabytes = 24;
    const QByteArray block =
        Junk(4000) + FakeCard::StatusFrame(0x11) + Junk(37) + FakeCard::NameFrame(3, "Flood");
    RawPeer peer([&](RawPeer& self) {
        for (int sent = 0; sent < Megabytes * 1024 * 1024; sent += static_cast<int>(block.size()))
            if (!self.Send(block))
                return;
        // Differs from the 0x11 sent during the flood, so the final state proves that the last
        // frame got through.
        self.Send(FakeCard::StatusFrame(0xA5));
    });
    ConnectTo(peer.Port());
    // Taken after connecting, so that only growth during the flood counts.
    const qint64 residentBefore = ResidentBytes();
    qint64 residentPeak = residentBefore;
    ResponsivenessProbe probe;
    QTimer memory;
    QObject::connect(&memory, &QTimer::timeout,
                     [&] { residentPeak = std::max(residentPeak, ResidentBytes()); });
    memory.start(50);

    // Finished() only means the bytes were handed to the system; the client may still be reading
    // them. The lost connection shows that it reached the end.
    ASSERT_TRUE(WaitUntil([&] { return peer.Finished() && !Form->VM201().Connected(); }, 120000));
    memory.stop();

    // 0xA5 is 10100101 in binary, so boxes 0, 2, 5 and 7 must be checked.
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->isChecked(), ((0xA5 >> index) & 1) != 0) << index;
    // Frames count relays from 1 and GetRelay from 0, so the name sent for relay 3 is at index 2.
    EXPECT_EQ(Form->VM201().Relays().GetRelay(2)->Name(), "Flood");
    EXPECT_TRUE(Boxes.empty());
    RecordProperty("worst_tick_lateness_ms", static_cast<int>(probe.WorstMs()));
    EXPECT_LT(probe.WorstMs(), Sanitized ? 1000 : 100) << "the event loop stalled";
    if (!Sanitized) {
        EXPECT_LT(residentPeak - residentBefore, 20 * 1024 * 1024);
    }
}

TEST_F(HostilePeer, FrameDribbledByteByByteArrivesOnce) {
    const QByteArray frame = FakeCard::StatusFrame(0x42);
    RawPeer peer([&](RawPeer& self) {
        for (char byte : frame) {
            if (!self.Send(QByteArray(1, byte)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // The fence: a frame of another kind behind it. Once the window has it, a second
        // delivery of the status would have come first.
        if (!self.Send(FakeCard::NameFrame(1, "Fence")))
            return;
        self.WaitForClientClose(5000);
    });
    ConnectTo(peer.Port());
    int statuses = 0;
    QObject::connect(&Form->Session(), &TCardSession::StatusChanged, [&] { ++statuses; });
    ASSERT_TRUE(WaitUntil([&] { return statuses > 0; }, 10000));
    // 0x42 has bits 1 and 6 set, which are these two relay indexes.
    EXPECT_TRUE(Form->VM201().Relays().GetRelay(1)->Powered());
    EXPECT_TRUE(Form->VM201().Relays().GetRelay(6)->Powered());
    ASSERT_TRUE(
        WaitUntil([&] { return Form->VM201().Relays().GetRelay(0)->Name() == "Fence"; }, 10000));
    EXPECT_EQ(statuses, 1);
    // Disconnecting ends the script's wait; otherwise the destructor of peer would block until the
    // 5 s run out.
    Form->Ui().ConnectAction->Execute();
}

// A peer that takes the connection and never sends a byte, a black-holed link on the real
// clock: the window stays usable meanwhile, and its unanswered status request ends the
// connection as a lost one, told in a box, well within 30 s.
TEST_F(HostilePeer, CardThatNeverAnswersLeavesTheWindowUsableUntilItIsLost) {
    // Waits longer than the 30 s limit below, so the peer cannot be the one that ends the
    // connection.
    RawPeer peer([](RawPeer& self) { self.WaitForClientClose(40000); });
    ConnectTo(peer.Port());
    QElapsedTimer connected;
    connected.start();
    EXPECT_TRUE(Boxes.empty());
    QTest::keyClick(Form, Qt::Key_F3);
    ASSERT_TRUE(WaitUntil([&] { return !Form->VM201().Connected(); }, 30000))
        << "still shown as connected";
    EXPECT_LT(connected.elapsed(), 30000);
    // The box may come from a call still queued when the connection is dropped.
    HandleQueuedCalls();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "The card stopped answering.");
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
    ASSERT_TRUE(WaitUntil([&] { return peer.Finished(); }, 10000));
}

TEST(ConnectionCycles, ThousandConnectsAndDisconnectsLeaveNothingBehind) {
    FakeCard card;
    TVM201 vm;
    vm.SetHost("127.0.0.1");
    vm.SetPort(card.Port());
    const auto cycle = [&] {
        vm.Open();
        ASSERT_TRUE(WaitUntil([&] { return vm.Connected(); }));
        card.Send(FakeCard::StatusFrame(0x01));
        vm.Close();
    };
    // The first rounds fill caches and pools that stay allocated, which would otherwise look like
    // a leak.
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        cycle();
    QTest::qWait(100);
    const int descriptorsBefore = OpenFileDescriptors();
    const qint64 residentBefore = ResidentBytes();
    for (int round = 0; round < 1000; ++round) {
        cycle();
        // A failed ASSERT inside the lambda only leaves the lambda, so the loop has to stop the
        // test itself.
        if (HasFatalFailure())
            return;
    }
    QTest::qWait(200);
    EXPECT_LE(OpenFileDescriptors(), descriptorsBefore + 2);
    if (!Sanitized) {
        // Over 1000 rounds this allows about 4 KB of growth per connection.
        EXPECT_LT(ResidentBytes() - residentBefore, 4 * 1024 * 1024);
    }
}

} // namespace
