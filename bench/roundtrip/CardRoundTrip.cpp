/*
 * Times relay commands by keeping one in flight at a time inside a private event loop. A status
 * change records the answer and queues the next send, until enough samples are in. Success, socket
 * error, lost connection and deadline all end in Stop, which quits the loop so that Run can return
 * or throw.
 */
#include "CardRoundTrip.h"

#include "ExceptionHandler.h"

#include <stdexcept>

// Without a greeting FGreeted starts out true, so connecting sends the first command; otherwise
// the first status change does.
CardRoundTrip::CardRoundTrip(quint16 port, Greeting greeting, int warmup, int count)
    : FGreeted(greeting == Greeting::None), FWarmup(warmup), FCount(count) {
    FCard.SetHost(QStringLiteral("127.0.0.1"));
    FCard.SetPort(port);
    FCard.OnConnect = [this](TVM201&) {
        if (FGreeted)
            QueueNext();
    };
    FCard.OnStatusChanged = [this](TVM201&) { GreetingOrAnswer(); };
    FCard.OnDisconnect = [this](TVM201&) {
        Stop(QStringLiteral("the card closed the connection"));
    };
    FDeadline.setSingleShot(true);
    connect(&FDeadline, &QTimer::timeout, this,
            [this] { Stop(QStringLiteral("no answer within the deadline")); });
    FMicroseconds.reserve(static_cast<size_t>(count));
}

std::vector<double> CardRoundTrip::Run() {
    // The component reports socket errors as exceptions to the application's handler.
    const platform::ExceptionDisplay previous = platform::SetExceptionDisplay(
        [this](const std::string& message) { Stop(QString::fromStdString(message)); });
    FDeadline.start(60000);
    // Opening waits until the loop runs, because Stop ignores failures reported before that.
    QTimer::singleShot(0, this, [this] { platform::Guarded([this] { FCard.Open(); }); });
    FLoop.exec();
    platform::SetExceptionDisplay(previous);
    FCard.OnDisconnect = nullptr;
    FCard.Close();
    if (!FFailure.isEmpty())
        throw std::runtime_error("card round trip: " + FFailure.toStdString());
    return FMicroseconds;
}

void CardRoundTrip::GreetingOrAnswer() {
    const auto answered = std::chrono::steady_clock::now();
    if (!FGreeted) {
        FGreeted = true;
    } else {
        // With a warm-up of 100, answers 0 to 99 are dropped and the 101st is the first recorded.
        if (FAnswers++ >= FWarmup)
            FMicroseconds.push_back(
                std::chrono::duration<double, std::micro>(answered - FSent).count());
        if (static_cast<int>(FMicroseconds.size()) == FCount) {
            Stop(QString());
            return;
        }
    }
    QueueNext();
}

void CardRoundTrip::QueueNext() {
    // From the event loop, not from inside the component's handler.
    QMetaObject::invokeMethod(
        this, [this] { SendNext(); }, Qt::QueuedConnection);
}

void CardRoundTrip::SendNext() {
    // The mask walks through the eight bits, 1, 2, 4 up to 128, then 1 again.
    const auto mask = static_cast<uint8_t>(1u << (FAnswers % 8));
    FSent = std::chrono::steady_clock::now();
    platform::Guarded([&] { FCard.Toggle(mask); });
}

void CardRoundTrip::Stop(const QString& failure) {
    // Only the first outcome counts: once quit has been called the loop no longer reports running.
    if (!FLoop.isRunning())
        return;
    FFailure = failure;
    FDeadline.stop();
    FLoop.quit();
}
