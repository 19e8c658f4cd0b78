#pragma once

#include "SessionSettings.h"
#include "SimulatedCard.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <array>

class ClientSession;

// The simulated card on the network: accepts clients, carries out their commands on one
// SimulatedCard and keeps every admitted client informed.
//   The client that sent a command always gets one status frame in answer; when the command
//   changed the relays or the timer flags, every other admitted client gets it too.
//   A pulse running out and an input change send a status frame to every admitted client.
class CardServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaximumClients = 32;
    // How long the clients get to take the closing frame before they are cut off.
    static constexpr int ShutdownGraceMs = 2000;

    explicit CardServer(const SessionSettings& settings, QObject* parent = nullptr);
    ~CardServer() override;

    SimulatedCard& Card() { return FCard; }

    // False when the address cannot be bound; ErrorString says why.
    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const { return FServer.serverPort(); }
    QString ErrorString() const { return FServer.errorString(); }
    int ClientCount() const { return static_cast<int>(FSessions.size()); }

    void SetInput(bool on);

    // Stops listening, sends 'C' to every client and closes each connection; emits
    // ShutdownComplete once all are gone (or the grace time is over).
    void Shutdown();

signals:
    void ShutdownComplete();

private:
    void AcceptClients();
    void Greet(ClientSession* session);
    void Execute(ClientSession* session, const TVM201Packet& command);
    void PulseEnded(int relayIndex);
    void Remove(ClientSession* session);
    // Every admitted client except the one given.
    void BroadcastStatus(const ClientSession* except = nullptr);
    void FinishShutdown();

    SessionSettings FSettings;
    SimulatedCard FCard;
    QTcpServer FServer;
    std::array<QTimer, RelayCount> FPulseTimers;
    QList<ClientSession*> FSessions;
    int FNextNumber = 1;
    bool FShuttingDown = false;
    bool FShutdownDone = false;
    QTimer FShutdownGrace;
    // The unasked status of a card that never falls quiet (--chatter-ms).
    QTimer FChatter;
};
