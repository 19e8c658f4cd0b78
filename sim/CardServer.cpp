/*
 * Joins network clients to one shared card state. A new socket becomes a ClientSession whose
 * signals lead back here: admission sends the greeting, a command goes to the card and its outcome
 * sets the pulse timers and the status frames, and the end of a session takes it off the list. The
 * card holds the relay state while the QTimers here hold the time, so the two must be brought into
 * line after each answered command. Shutdown ends in FinishShutdown, by way of the last session
 * leaving, the grace timer or a queued call.
 */
#include "CardServer.h"

#include "CardVocabulary.h"
#include "ClientSession.h"
#include "ExceptionHandler.h"

#include <QTcpSocket>

CardServer::CardServer(const SessionSettings& settings, QObject* parent)
    : QObject(parent), FSettings(settings), FCard(settings.Choices) {
    connect(&FServer, &QTcpServer::newConnection, this,
            [this] { platform::Guarded([this] { AcceptClients(); }); });
    for (int index = 0; index < RelayCount; ++index) {
        QTimer& timer = FPulseTimers[static_cast<size_t>(index)];
        timer.setSingleShot(true);
        // Pulses run for up to 255 hours; a coarse timer would be off by up to 5 % of that.
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this,
                [this, index] { platform::Guarded([this, index] { PulseEnded(index); }); });
    }
    // Zero or less leaves the chatter off. The timer is not single-shot, so it repeats until
    // Shutdown stops it.
    if (FSettings.Faults.ChatterMs > 0) {
        connect(&FChatter, &QTimer::timeout, this,
                [this] { platform::Guarded([this] { BroadcastStatus(); }); });
        FChatter.start(FSettings.Faults.ChatterMs);
    }
    FShutdownGrace.setSingleShot(true);
    connect(&FShutdownGrace, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { FinishShutdown(); }); });
}

CardServer::~CardServer() {
    // The sessions are our children; they must not report back while we are half gone.
    for (ClientSession* session : FSessions)
        session->disconnect(this);
}

bool CardServer::Listen(const QHostAddress& address, quint16 port) {
    return FServer.listen(address, port);
}

void CardServer::AcceptClients() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        // A refused connection is still taken from the server's queue, so the loop goes on to the
        // next one.
        if (FShuttingDown || FSessions.size() >= MaximumClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* session = new ClientSession(socket, FNextNumber++, FSettings, this);
        FSessions.append(session);
        // Connected before Start, so that nothing the session emits from there on is missed.
        connect(session, &ClientSession::Admitted, this,
                [this](ClientSession* admitted) { Greet(admitted); });
        connect(session, &ClientSession::CommandReceived, this,
                [this](ClientSession* sender, const TVM201Packet& command) {
                    Execute(sender, command);
                });
        connect(session, &ClientSession::Finished, this,
                [this](ClientSession* finished) { Remove(finished); });
        session->Start();
    }
}

void CardServer::Greet(ClientSession* session) {
    switch (FSettings.Faults.Greeting) {
    case GreetingShape::NamesAndStatus:
        for (const TVM201Packet& frame : FCard.Greeting())
            session->Send(frame);
        break;
    case GreetingShape::StatusOnly:
        session->Send(FCard.StatusFrame());
        break;
    case GreetingShape::Nothing:
        break;
    }
}

void CardServer::Execute(ClientSession* session, const TVM201Packet& command) {
    const CommandOutcome outcome = FCard.Execute(command);
    if (!outcome.Answered)
        return;
    // Pulsing has one bit per relay, read after the command: 0b0101 keeps timers 0 and 2 and stops
    // the others. A timer left running for a pulse the command ended would later call PulseEnded
    // for it.
    for (int index = 0; index < RelayCount; ++index) {
        if ((FCard.Pulsing() & (1u << index)) == 0)
            FPulseTimers[static_cast<size_t>(index)].stop();
    }
    // Starting a timer that already runs restarts it, so a new pulse on a pulsing relay counts its
    // full length from now.
    for (const PulseStart& pulse : outcome.PulsesStarted)
        FPulseTimers[static_cast<size_t>(pulse.RelayIndex)].start(pulse.Length);
    session->Send(FCard.StatusFrame());
    if (outcome.StateChanged)
        BroadcastStatus(session);
}

void CardServer::PulseEnded(int relayIndex) {
    // Nothing is sent when the card reports that no pulse was ended.
    if (FCard.EndPulse(relayIndex))
        BroadcastStatus();
}

void CardServer::SetInput(bool on) {
    if (FCard.SetInput(on))
        BroadcastStatus();
}

void CardServer::BroadcastStatus(const ClientSession* except) {
    const TVM201Packet status = FCard.StatusFrame();
    // A copy: sending may drop a client that reads nothing, which removes it from the list.
    const QList<ClientSession*> sessions = FSessions;
    for (ClientSession* session : sessions) {
        if (session != except && session->SignedIn())
            session->Send(status);
    }
}

void CardServer::Remove(ClientSession* session) {
    FSessions.removeAll(session);
    if (FShuttingDown && FSessions.isEmpty())
        FinishShutdown();
}

void CardServer::Shutdown() {
    if (FShuttingDown)
        return;
    // Set before any session is closed: Remove finishes the shutdown only while this is set, and
    // AcceptClients turns away connections still queued.
    FShuttingDown = true;
    FServer.close();
    FChatter.stop();
    for (QTimer& timer : FPulseTimers)
        timer.stop();
    if (FSessions.isEmpty()) {
        // Queued, so that a caller connecting to ShutdownComplete after this call still sees it.
        QTimer::singleShot(0, this, [this] { platform::Guarded([this] { FinishShutdown(); }); });
        return;
    }
    // Started ahead of the closing loop: if the last session leaves during that loop,
    // FinishShutdown stops the timer, and a later start would set it running again.
    FShutdownGrace.start(ShutdownGraceMs);
    const TVM201Packet closing = MakeFrame(ReplyClosing);
    const QList<ClientSession*> sessions = FSessions;
    for (ClientSession* session : sessions)
        session->Close(closing);
}

// Reached when the last client is gone, or when the grace time is over: then the clients still
// there are cut off.
void CardServer::FinishShutdown() {
    if (FShutdownDone)
        return;
    // Set before the aborts, because a session ending here can come back through Remove; the flag
    // keeps ShutdownComplete to a single emission.
    FShutdownDone = true;
    FShutdownGrace.stop();
    const QList<ClientSession*> sessions = FSessions;
    for (ClientSession* session : sessions)
        session->Abort();
    emit ShutdownComplete();
}
