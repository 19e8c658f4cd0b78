#include "SignalNotifier.h"

#include "Exceptions.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void MarkerHandler(int) {}

// The handler the process has for a signal.
void (*HandlerOf(int signalNumber))(int) {
    struct sigaction current {};
    EXPECT_EQ(::sigaction(signalNumber, nullptr, &current), 0);
    return current.sa_handler;
}

int OpenDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Every test starts with a handler of its own on SIGUSR1 and SIGUSR2, to see it come back,
// and leaves the defaults behind.
class SignalNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int signalNumber : {SIGUSR1, SIGUSR2})
            std::signal(signalNumber, MarkerHandler);
    }
    void TearDown() override {
        for (int signalNumber : {SIGUSR1, SIGUSR2})
            std::signal(signalNumber, SIG_DFL);
    }
};

// The bridge reloads on SIGHUP and ends on SIGTERM: each signal is told by its number, in the
// order they came.
TEST_F(SignalNotifierTest, TellsWhichSignalArrived) {
    SignalNotifier notifier({SIGUSR1, SIGUSR2});
    QSignalSpy received(&notifier, &SignalNotifier::Received);
    ASSERT_EQ(std::raise(SIGUSR2), 0);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    ASSERT_EQ(std::raise(SIGUSR2), 0);
    while (received.size() < 3)
        ASSERT_TRUE(received.wait(5000)) << received.size();
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGUSR2);
    EXPECT_EQ(received.at(1).at(0).toInt(), SIGUSR1);
    EXPECT_EQ(received.at(2).at(0).toInt(), SIGUSR2);
}

TEST_F(SignalNotifierTest, PutsThePreviousHandlersBackAndClosesItsPipe) {
    const int descriptorsBefore = OpenDescriptors();
    {
        SignalNotifier notifier({SIGUSR1, SIGUSR2});
        EXPECT_NE(HandlerOf(SIGUSR1), &MarkerHandler);
        EXPECT_NE(HandlerOf(SIGUSR2), &MarkerHandler);
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore + 2);
    }
    EXPECT_EQ(HandlerOf(SIGUSR1), &MarkerHandler);
    EXPECT_EQ(HandlerOf(SIGUSR2), &MarkerHandler);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    // And a new one works as the first did.
    SignalNotifier again({SIGUSR1});
    QSignalSpy received(&again, &SignalNotifier::Received);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_TRUE(received.wait(5000));
}

// SIGKILL cannot be handled: sigaction fails after SIGUSR1's handler is in. The constructor
// throws and leaves SIGUSR1 as it found it, and no pipe open that a handler could write into.
TEST_F(SignalNotifierTest, AHandlerThatCannotBeSetUndoesTheOthers) {
    const int descriptorsBefore = OpenDescriptors();
    try {
        SignalNotifier notifier({SIGUSR1, SIGKILL, SIGUSR2});
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("cannot handle signal 9"), std::string::npos)
            << error.Message();
    }
    EXPECT_EQ(HandlerOf(SIGUSR1), &MarkerHandler);
    EXPECT_EQ(HandlerOf(SIGUSR2), &MarkerHandler);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    // Nothing of it is left to refuse a new one.
    EXPECT_NO_THROW(SignalNotifier({SIGUSR1}));
}

// Out of descriptors: the pipe cannot be made, and no handler is touched.
TEST_F(SignalNotifierTest, APipeThatCannotBeMadeLeavesTheHandlersAlone) {
#ifdef RELVANE_SANITIZED
    // UndefinedBehaviorSanitizer checks an object's type through a pipe of its own; with no
    // descriptor left it reports every object as of the wrong type. The ordinary suite runs it.
    GTEST_SKIP() << "the sanitizers need the descriptors this test takes away";
#endif
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    // The lowest free descriptor: with the limit there, no new one can be had.
    const int lowestFree = ::dup(STDERR_FILENO);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = previous;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string message;
    try {
        SignalNotifier notifier({SIGUSR1, SIGUSR2});
    } catch (const Exception& error) {
        message = error.Message();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);
    EXPECT_NE(message.find("cannot create the signal pipe"), std::string::npos) << message;
    EXPECT_EQ(HandlerOf(SIGUSR1), &MarkerHandler);
    EXPECT_EQ(HandlerOf(SIGUSR2), &MarkerHandler);
}

// The handler has one pipe to write into: a second notifier is refused, the first unharmed.
TEST_F(SignalNotifierTest, OneAtATime) {
    SignalNotifier first({SIGUSR1});
    EXPECT_THROW(SignalNotifier({SIGUSR2}), Exception);
    EXPECT_EQ(HandlerOf(SIGUSR2), &MarkerHandler);
    QSignalSpy received(&first, &SignalNotifier::Received);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_TRUE(received.wait(5000));
}

} // namespace
