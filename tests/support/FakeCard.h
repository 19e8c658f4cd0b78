#pragma once

#include "QtPrinting.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

// A loopback port that is the test's for as long as this lives: bound, never listening, so that
// connections to it are refused. It is bound without SO_REUSEADDR, so that no other socket can
// be bound to it, whether it sets that option or not, and the system gives it to no one else.
// (Bound with the option, it would let in any listener that sets it too and names the port,
// such as one of a test beside this one whose port was taken from the system and given back.)
// A listener of the test's own gets the port through LetListen.
class RefusingPort {
public:
    // address: QHostAddress::LocalHost or QHostAddress::LocalHostIPv6.
    explicit RefusingPort(QHostAddress::SpecialAddress address = QHostAddress::LocalHost);
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be had.
    uint16_t Port() const { return FPort; }

    // Runs start, which starts a listener on the port that sets SO_REUSEADDR (Qt's and
    // Mosquitto's do) and returns once it listens or has failed; returns what start returns.
    // Only meanwhile does the port let such a listener in: once listening, the listener keeps
    // every other out itself, and when it ends the port is refusing and the test's again.
    bool LetListen(const std::function<bool()>& start);

private:
    int FSocket = -1;
    uint16_t FPort = 0;
};

// A card on the far side of a real loopback TCP connection, driven by the test: it listens on
// a free port, records every byte a client sends and sends whatever the test tells it to.
class FakeCard : public QObject {
    Q_OBJECT
public:
    FakeCard();
    ~FakeCard() override;

    // The port it listens on, or listened on before StopListening.
    uint16_t Port() const { return FPort; }

    // Waits (running the event loop) until a client has connected.
    bool WaitForClient(int timeoutMs = 5000);
    // A client is connected now: one that has gone does not count, so that a test waiting for
    // the next client does not take the last one's closed connection for it.
    bool HasClient() const { return !FClient.isNull() && !FClientGone; }
    // How many clients have connected so far: a reconnection shows as one more.
    int ClientsAccepted() const { return FClientsAccepted; }

    void Send(const QByteArray& bytes);
    void Send(std::initializer_list<int> bytes);
    void CloseClient();
    // Resets the connection instead of closing it in order.
    void ResetClient();

    // Everything received from the client so far.
    const QByteArray& Received() const { return FReceived; }
    // The command byte of every frame received but status requests, which a session sends on
    // its own (to a card slow to greet, or one that has been quiet) and which change nothing,
    // and but the tests' fence, a pulse of no relay.
    std::string CommandsButStatusRequests() const;
    void ClearReceived() { FReceived.clear(); }
    // Waits until at least count bytes have been received.
    bool WaitForBytes(int count, int timeoutMs = 5000);
    // Waits until the client has closed its side.
    bool WaitForClientGone(int timeoutMs = 5000);

    // Stops listening: the port refuses connections, and stays this card's until it listens
    // again, so that no other program's listener can be given it meanwhile.
    void StopListening();
    // Listens again on the port it had: the card is back.
    bool ResumeListening();

    static QByteArray Bytes(std::initializer_list<int> bytes);
    // A finished frame: start byte, length, command, data, checksum, end byte.
    static QByteArray Frame(char command, std::initializer_list<int> data = {});
    static QByteArray Frame(char command, const QByteArray& data);
    static QByteArray NameFrame(int number, const QByteArray& name);
    static QByteArray StatusFrame(int relaysOn, int timers = 0, int input = 0);

private:
    // Its port for its whole life, listening or not.
    RefusingPort FPortHolder;
    QTcpServer FServer;
    uint16_t FPort = 0;
    QPointer<QTcpSocket> FClient;
    QByteArray FReceived;
    bool FClientGone = false;
    int FClientsAccepted = 0;
};

// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
