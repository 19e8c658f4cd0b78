#pragma once

#include "VM201.h"
#include "VM201Command.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class TCardSession;

// The main window's connection to its card: one card session, which "Reconnect
// automatically" only tells whether to try a lost connection again, and the countdown to its
// next attempt. Without reconnection the user drives the connection by hand: commands go out
// from the moment it is up (see TCardSession::SetReadyGate). The window drives it with its
// commands, asks it what to show and listens to its signals; the modal questions (the sign-in)
// go through callbacks the window sets.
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

    // The session is the caller's and outlives this object's use of it; its events are bound
    // here.
    explicit TCardConnection(TCardSession& session, QObject* parent = nullptr);

    // Asks the user for credentials, from inside the handling of a received frame.
    std::function<TSignInAnswer()> OnAskCredentials;
    // The credentials of the run, for signing in again on a reconnection without asking.
    std::function<TCredentials()> OnRunCredentials;

    // The card of the current or last connection, whose reports are shown.
    const TVM201& Card() const;
    TCardSession& Session() const { return FSession; }

    bool Connected() const { return Card().Connected(); }
    // The card has reported its state on the connection up now.
    bool StateReported() const;
    // Relay commands can go out now: the session takes them.
    bool CommandsAvailable() const;
    // The session holds or seeks a connection.
    bool SessionActive() const;
    // While the session gets a lost connection back: "Reconnecting in N s" while it waits,
    // "Reconnecting" while it tries; empty otherwise.
    QString ReconnectStatus() const;

    // The connect command's two halves. Disconnect stops a session that holds or seeks a
    // connection; false when there is none.
    bool Disconnect();
    void Connect(const QString& host, int32_t port);
    // "Reconnect automatically" turned on or off; turning it off ends a wait for an attempt.
    void SetAutoReconnect(bool autoReconnect);
    bool AutoReconnect() const { return FAutoReconnect; }

    // The action on the relay at index in the card's list.
    TVM201Command RelayCommand(int index, TVM201Command::Action action) const;
    // Every command leaves here, through the session; it throws EVM201 "Not connected to the
    // card" when the session takes no command.
    void Send(const TVM201Command& command);

    // Ticks once a second while a reconnection is being waited for, to show the countdown.
    QTimer* ReconnectCountdown;

signals:
    // The connection, the session's state or the countdown changed what is to be shown.
    void Changed();
    // A status report of the card shown (see Card).
    void StatusChanged();
    // The connection a sign-in question was asked for has ended: the question is void.
    void SignInConnectionEnded();
    // The card refused the credentials. refusedPassword: the password this connection answered
    // with, which the card has just refused; empty when nothing was answered on it.
    void AuthFailed(const QString& refusedPassword);
    // The connection failed or was lost with an error: once per outage.
    void ConnectionError(const QString& message);
    // The session is ready again and its first report is shown: whatever told of the outage is
    // over.
    void ConnectionBack();

private:
    void SessionStateChanged();
    void SessionConnectionError(const QString& message);
    void SessionAuthRequired();
    void Authenticate(const QString& username, const QString& password);
    void UpdateCountdown();

    TCardSession& FSession;
    bool FAutoReconnect = false;
    // A status report of the connection up now has been shown.
    bool FStateReported = false;
    // The session lost its connection and is getting it back.
    bool FReconnecting = false;
    // One error per outage: a card that stays away does not repeat it.
    bool FErrorShown = false;
    // The session became ready; its first report is still to be shown.
    bool FBackPending = false;
    // The card accepted the credentials of the run on this session's connection: a
    // reconnection signs in with them again without asking.
    bool FSignInAnswered = false;
    bool FSignInAccepted = false;
    // The password this connection answered the card's sign-in with, for telling of a refusal.
    QString FAnsweredPassword;
};
