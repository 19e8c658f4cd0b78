#pragma once

#include "VM201.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

// Relay commands through the program's own card component: Toggle(mask), then the card's
// status answer arriving as OnStatusChanged. Each command goes out from the event loop, as a
// key press would send it, and only after the previous answer has been handled.
class CardRoundTrip : public QObject {
public:
    // vm201-sim greets a new connection with its names and status; the echo server does not.
    enum class Greeting { Expected, None };

    CardRoundTrip(quint16 port, Greeting greeting, int warmup, int count);

    // Connects to 127.0.0.1:port, waits for the card's greeting if one is expected, then
    // times the commands. Microseconds, one per timed command, warm-up left out. Throws
    // std::runtime_error on a socket error, a lost connection or after a generous deadline.
    std::vector<double> Run();

private:
    void GreetingOrAnswer();
    void QueueNext();
    void SendNext();
    void Stop(const QString& failure);

    TVM201 FCard;
    QEventLoop FLoop;
    QTimer FDeadline;
    bool FGreeted;
    int FWarmup;
    int FCount;
    int FAnswers = 0;
    std::chrono::steady_clock::time_point FSent;
    std::vector<double> FMicroseconds;
    QString FFailure;
};
