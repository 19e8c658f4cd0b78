// The bridge's event loop (EpollEventDispatcher), installed by this executable's main before
// the application object, as vm201-mqtt does: timers, socket notifiers, posted events and
// wake-ups from other threads behave as under Qt's own dispatcher.
#include "EventDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;

// A connected pair of local stream sockets, closed at the end.
struct SocketPair {
    SocketPair() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, Ends.data()), 0);
    }
    ~SocketPair() {
        for (const int end : Ends) {
            if (end >= 0)
                ::close(end);
        }
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    void Send() const { ASSERT_EQ(::write(Ends[1], "x", 1), 1); }
    void Drain() const {
        char bytes[64];
        while (::read(Ends[0], bytes, sizeof bytes) > 0) {
        }
    }
    std::array<int, 2> Ends{-1, -1};
};

// Runs the loop, waiting for events, until done() holds or WaitMs pass.
template <typename Done> bool RunUntil(Done done) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake; // only so that the deadline is seen while nothing else happens
    wake.start(50);
    while (!done()) {
        if (elapsed.elapsed() > WaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Every event queued now, and those they queue in turn, handled: a fence after which whatever
// was to happen in answer to earlier events has happened.
void Fence() {
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(RunUntil([&] { return reached; }));
}

TEST(EventDispatcher, IsTheLoopOfThisProgram) {
    EXPECT_NE(dynamic_cast<EpollEventDispatcher*>(QAbstractEventDispatcher::instance()), nullptr);
}

TEST(EventDispatcher, SingleShotAndRepeatingTimersKeepTheirTimes) {
    QElapsedTimer clock;
    clock.start();
    qint64 singleShotAt = -1;
    QTimer::singleShot(50, Qt::PreciseTimer, [&] { singleShotAt = clock.elapsed(); });
    QTimer repeating;
    repeating.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&repeating, &QTimer::timeout, [&] {
        if (++ticks == 5)
            repeating.stop();
    });
    repeating.start(10);
    EXPECT_GT(repeating.remainingTime(), 0);
    EXPECT_LE(repeating.remainingTime(), 10);
    ASSERT_TRUE(RunUntil([&] { return singleShotAt >= 0 && !repeating.isActive(); }));
    EXPECT_GE(singleShotAt, 50);
    EXPECT_GE(clock.elapsed(), 50);
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(repeating.remainingTime(), -1);
}

// A timer that falls due while its own handler runs a nested loop is not sent again inside
// it; other timers and posted events are.
TEST(EventDispatcher, ATimerIsNotSentAgainInsideItsOwnHandler) {
    QTimer outer;
    outer.setInterval(0);
    int outerCalls = 0;
    bool innerFired = false;
    QObject::connect(&outer, &QTimer::timeout, [&] {
        ++outerCalls; // repeating with no interval: due again at once
        QTimer inner;
        inner.setSingleShot(true);
        QObject::connect(&inner, &QTimer::timeout, [&] { innerFired = true; });
        inner.start(5);
        EXPECT_TRUE(RunUntil([&] { return innerFired; }));
        outer.stop();
    });
    outer.start();
    ASSERT_TRUE(RunUntil([&] { return innerFired; }));
    Fence();
    EXPECT_EQ(outerCalls, 1);
}

// A zero timer runs on every pass without holding up sockets or posted events.
TEST(EventDispatcher, AZeroTimerLeavesRoomForEverythingElse) {
    QTimer busy;
    busy.setInterval(0);
    int passes = 0;
    QObject::connect(&busy, &QTimer::timeout, [&] { ++passes; });
    busy.start();
    SocketPair pair;
    QSocketNotifier notifier(pair.Ends[0], QSocketNotifier::Read);
    bool readable = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        readable = true;
        pair.Drain();
    });
    pair.Send();
    ASSERT_TRUE(RunUntil([&] { return readable; }));
    Fence();
    EXPECT_GT(passes, 0);
}

TEST(EventDispatcher, ReadAndWriteNotifiersOfOneSocketEachFollowTheirOwnState) {
    SocketPair pair;
    QSocketNotifier reader(pair.Ends[0], QSocketNotifier::Read);
    QSocketNotifier writer(pair.Ends[0], QSocketNotifier::Write);
    int reads = 0;
    int writes = 0;
    QObject::connect(&reader, &QSocketNotifier::activated, [&] {
        ++reads;
        pair.Drain();
    });
    QObject::connect(&writer, &QSocketNotifier::activated, [&] {
        ++writes;
        writer.setEnabled(false); // as a socket does once its data is out
    });
    ASSERT_TRUE(RunUntil([&] { return writes == 1; }));
    Fence();
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(writes, 1);

    pair.Send();
    ASSERT_TRUE(RunUntil([&] { return reads == 1; }));
    reader.setEnabled(false);
    pair.Send();
    Fence();
    EXPECT_EQ(reads, 1);
    writer.setEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return writes == 2; }));
    reader.setEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return reads == 2; }));
}

// The peer's close wakes the read notifier, as it does under poll().
TEST(EventDispatcher, AHangUpWakesTheReader) {
    SocketPair pair;
    QSocketNotifier reader(pair.Ends[0], QSocketNotifier::Read);
    QSignalSpy activated(&reader, &QSocketNotifier::activated);
    ::close(pair.Ends[1]);
    pair.Ends[1] = -1;
    ASSERT_TRUE(activated.wait(WaitMs));
}

// Two sockets ready in the same pass: the first one's handler deletes the other's notifier
// and closes its socket, then opens a new pair that gets the same number with a notifier of
// its own. Neither the deleted notifier nor the new one hears of the old socket's data.
TEST(EventDispatcher, ANotifierRemovedOrReplacedInThePassHearsNothingOfIt) {
    SocketPair first;
    auto second = std::make_unique<SocketPair>();
    QSocketNotifier firstReader(first.Ends[0], QSocketNotifier::Read);
    auto secondReader = std::make_unique<QSocketNotifier>(second->Ends[0], QSocketNotifier::Read);
    bool secondHeard = false;
    QObject::connect(secondReader.get(), &QSocketNotifier::activated, [&] { secondHeard = true; });
    std::unique_ptr<SocketPair> fresh;
    std::unique_ptr<QSocketNotifier> freshReader;
    int freshCalls = 0;
    bool firstHeard = false;
    bool reused = false;
    QObject::connect(&firstReader, &QSocketNotifier::activated, [&] {
        firstHeard = true;
        first.Drain();
        const int oldDescriptor = second->Ends[0];
        secondReader.reset();
        second.reset();
        // The lowest free numbers: the ones just closed.
        fresh = std::make_unique<SocketPair>();
        reused = fresh->Ends[0] == oldDescriptor;
        freshReader = std::make_unique<QSocketNotifier>(fresh->Ends[0], QSocketNotifier::Read);
        QObject::connect(freshReader.get(), &QSocketNotifier::activated, [&] { ++freshCalls; });
    });
    // In this order the kernel reports them.
    first.Send();
    second->Send();
    ASSERT_TRUE(RunUntil([&] { return firstHeard || secondHeard; }));
    Fence();
    if (!firstHeard)
        GTEST_SKIP() << "the kernel reported the sockets in the other order";
    EXPECT_FALSE(secondHeard);
    EXPECT_EQ(freshCalls, 0);
    fresh->Send();
    ASSERT_TRUE(RunUntil([&] { return freshCalls > 0; }));
    if (!reused)
        GTEST_SKIP() << "the new socket got another number: the replacement was not exercised";
}

// Of a thousand watched sockets, only the one with data is handed to its notifier.
TEST(EventDispatcher, OnlyTheReadySocketOfManyIsActivated) {
    constexpr int Count = 1000;
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    std::vector<int> activations(Count, 0);
    for (int index = 0; index < Count; ++index) {
        pairs.push_back(std::make_unique<SocketPair>());
        notifiers.push_back(
            std::make_unique<QSocketNotifier>(pairs.back()->Ends[0], QSocketNotifier::Read));
        QObject::connect(notifiers.back().get(), &QSocketNotifier::activated, [&, index] {
            ++activations[static_cast<size_t>(index)];
            pairs[static_cast<size_t>(index)]->Drain();
        });
    }
    pairs[637]->Send();
    ASSERT_TRUE(RunUntil([&] { return activations[637] == 1; }));
    Fence();
    for (int index = 0; index < Count; ++index)
        EXPECT_EQ(activations[static_cast<size_t>(index)], index == 637 ? 1 : 0) << index;
}

TEST(EventDispatcher, APassWithoutSocketNotifiersLeavesThemForTheNext) {
    SocketPair pair;
    QSocketNotifier reader(pair.Ends[0], QSocketNotifier::Read);
    int reads = 0;
    QObject::connect(&reader, &QSocketNotifier::activated, [&] {
        ++reads;
        pair.Drain();
    });
    pair.Send();
    bool posted = false;
    QMetaObject::invokeMethod(
        qApp, [&posted] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(20, [] {});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 40)
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 20);
    EXPECT_TRUE(posted);
    EXPECT_EQ(reads, 0);
    ASSERT_TRUE(RunUntil([&] { return reads == 1; }));
}

// A notifier made for a descriptor already closed (its owner closing it from inside a handler)
// never fires and says nothing: its owner removes it.
TEST(EventDispatcher, ANotifierOfAClosedDescriptorStaysQuiet) {
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type != QtDebugMsg)
                ++warnings;
        });
    SocketPair pair;
    const int closed = pair.Ends[0];
    ::close(closed);
    pair.Ends[0] = -1;
    auto reader = std::make_unique<QSocketNotifier>(closed, QSocketNotifier::Read);
    int activations = 0;
    QObject::connect(reader.get(), &QSocketNotifier::activated, [&] { ++activations; });
    Fence();
    reader.reset();
    Fence();
    qInstallMessageHandler(previous);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(warnings, 0);
}

// A regular file cannot be watched by epoll; poll() calls it always ready, and so does this.
TEST(EventDispatcher, ARegularFileIsAlwaysReady) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QSocketNotifier reader(file.handle(), QSocketNotifier::Read);
    QSignalSpy activated(&reader, &QSocketNotifier::activated);
    ASSERT_TRUE(activated.wait(WaitMs));
    reader.setEnabled(false);
}

// Another thread's posted event, its request to end a loop and its interruption wake a loop
// that waits with nothing else to do.
TEST(EventDispatcher, AnotherThreadWakesTheWaitingLoop) {
    QEventLoop loop;
    bool delivered = false;
    QObject receiver;
    std::thread poster([&] {
        QMetaObject::invokeMethod(
            &receiver, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    guard.start(WaitMs);
    EXPECT_EQ(loop.exec(), 0);
    poster.join();
    EXPECT_TRUE(delivered);

    // Before the wait or during it, the interruption ends this one pass.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&timedOut] { timedOut = true; });
    limit.start(WaitMs);
    std::thread interrupter([dispatcher] { dispatcher->interrupt(); });
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    interrupter.join();
    EXPECT_FALSE(timedOut);
}

// Qt's own sockets on this loop: a connection, bytes both ways, the close.
TEST(EventDispatcher, CarriesQtSockets) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(RunUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    ASSERT_TRUE(RunUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("ping");
    ASSERT_TRUE(RunUntil([&] { return accepted->bytesAvailable() >= 4; }));
    EXPECT_EQ(accepted->readAll(), "ping");
    accepted->write("pong");
    ASSERT_TRUE(RunUntil([&] { return client.bytesAvailable() >= 4; }));
    EXPECT_EQ(client.readAll(), "pong");
    accepted->close();
    ASSERT_TRUE(RunUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

} // namespace
