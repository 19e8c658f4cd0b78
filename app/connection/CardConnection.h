#pragma once

#include "VM201.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class SessionClock;
class TCardSession;

// The main window's connection to its card: the window's own card component while
// "Reconnect automatically" is off, the reconnecting card session while it is on, and the
// countdown to the session's next attempt. The window drives it with its commands, asks it
// what to show and listens to its signals; the modal questions (the sign-in) go through
// callbacks the window sets.
class TCardConnection : public QObject {
    Q_OBJECT
public:
    // The user's answer to the card's sign-in request.
    struct TSignInAnswer {
        enum class Outcome {
            // Nothing to answer: a question is open already, or its connection ended meanwhile.
            NotAsked,
            Accepted,
            Rejected
        };
        Outcome Result = Outcome::NotAsked;
        QString Username;
        QString Password;
    };
    struct TCredentials {
        QString Username;
        QString Password;
    };

    // The card and the session are the caller's and outlive this object's use of them; their
    // events are bound here. nowMs: the clock the countdown runs on, the session's.
    TCardConnection(TVM201& ownCard, TCardSession& session, std::function<int64_t()> nowMs,
                    QObject* parent = nullptr);

    // Asks the user for credentials, from inside the handling of a received frame.
    std::function<TSignInAnswer()> OnAskCredentials;
    // The credentials of the run, for signing in again on a reconnection without asking.
    std::function<TCredentials()> OnRunCredentials;

    // The card of the current or last connection, whose reports are shown.
    const TVM201& Card() const { return *FVM201; }
    TVM201& OwnCard() const { return FDirectVM201; }
    TCardSession& Session() const { return FSession; }

    bool Connected() const { return FVM201->Connected(); }
    // The card has reported its state on the connection up now.
    bool StateReported() const;
    // Relay commands can go out: the own connection is up, or the session is ready.
    bool CommandsAvailable() const;
    // The session holds or seeks a connection.
    bool SessionActive() const;
    // While the session gets a lost connection back: "Reconnecting in N s" while it waits,
    // "Reconnecting" while it tries; empty otherwise.
    QString ReconnectStatus() const;

    // The connect command's two halves. Disconnect stops a session that holds or seeks a
    // connection, or closes the own open one; false when there is neither. Connect connects,
    // through the session when reconnecting automatically.
    bool Disconnect();
    void Connect(const QString& host, int32_t port);
    // "Reconnect automatically" turned on or off; turning it off ends a wait for an attempt.
    void SetAutoReconnect(bool autoReconnect);
    bool AutoReconnect() const { return FAutoReconnect; }

    enum class RelaySwitch { On, Off, Toggle };
    // Every relay command leaves here: through the session while it runs (it refuses what it
    // cannot send), otherwise through the own card.
    void SwitchRelay(int index, RelaySwitch how);
    // Throws EVM201 when no connection can take it.
    void PulseRelay(int index, int32_t length, TVM201PulseUnit unit);

    // Ticks once a second while a reconnection is being waited for, to count down.
    QTimer* ReconnectCountdown;

signals:
    // The connection, the session's state or the countdown changed what is to be shown.
    void Changed();
    // A status report of the card shown (see Card).
    void StatusChanged();
    // The connection a sign-in question was asked for has ended: the question is void.
    void SignInConnectionEnded();
    // The card refused the credentials.
    void AuthFailed();
    // The reconnecting connection failed: once per outage.
    void ConnectionError(const QString& message);

private:
    void StartSession(const QString& host, int32_t port, bool resuming = false);
    void CloseByUser();
    void OwnCardConnected();
    void OwnCardDisconnected();
    void OwnCardStatusChanged();
    void OwnCardAuthRequired();
    void SessionStateChanged();
    void SessionConnectionError(const QString& message);
    void SessionAuthRequired();
    void SessionStatusChanged();
    void UpdateCountdown();

    TVM201& FDirectVM201;
    TCardSession& FSession;
    std::function<int64_t()> FNowMs;
    // The card in use: the own one or the session's.
    const TVM201* FVM201;
    bool FAutoReconnect = false;
    // A status report of the connection up now has been shown.
    bool FStateReported = false;
    // The own connection is being closed on purpose: the disconnect that follows was asked for.
    bool FClosingByUser = false;
    // The session lost its connection and is getting it back.
    bool FReconnecting = false;
    int64_t FReconnectDueMs = 0;
    // One error per outage: a card that stays away does not repeat it.
    bool FReconnectErrorShown = false;
    // The card accepted the credentials of the run on this session's connection: a
    // reconnection signs in with them again without asking.
    bool FSessionSignInAnswered = false;
    bool FSessionSignInAccepted = false;
};
