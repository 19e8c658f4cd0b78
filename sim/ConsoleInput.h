#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

// Reads lines from a file descriptor (standard input) without blocking the event loop: it
// reads only when the descriptor reports data, once per report. At the end of the input, or
// when the descriptor cannot be read, it stops quietly.
class ConsoleInput : public QObject {
    Q_OBJECT
public:
    // Longer lines are dropped whole.
    static constexpr int MaximumLineLength = 256;

    explicit ConsoleInput(int fileDescriptor = 0, QObject* parent = nullptr);

    bool Reading() const { return FNotifier && FNotifier->isEnabled(); }

signals:
    // One line without its line end.
    void LineReceived(const QString& line);

private:
    void ReadAvailable();
    void Stop();

    int FFileDescriptor;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QByteArray FPartialLine;
    bool FDiscardingLongLine = false;
};
