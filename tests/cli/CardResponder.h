#pragma once

#include "FakeCard.h"
#include "Parser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

// For the greetings vm201-sim does not give (a bare status, nothing, nothing after the
// sign-in) and a card that never falls quiet; everything else runs against the simulator.
// Makes the fake card behave like a card towards vm201ctl: it reads what the client sends and
// answers 'R' and every relay command with a status frame of the relays' states.
// With a sign-in set it first sends 'A', ignores everything but 'U' and 'W' until they match,
// answers a wrong pair with 'X', and sends its greeting once signed in. Every new connection
// starts so, as after a restart of the card; the relays keep their states.
class CardResponder : public QObject {
    Q_OBJECT
public:
    explicit CardResponder(FakeCard& card);

    struct SignIn {
        QByteArray User;
        QByteArray Password;
    };

    // Sent when the client may talk to the card: on connecting, or after the sign-in. A status
    // frame unless the test says otherwise; empty for a card that greets with nothing.
    QByteArray Greeting;
    std::optional<SignIn> RequiredSignIn;
    // Off: a card that answers only 'R', not the relay commands.
    bool AnswerCommands = true;
    // A slow card: each answer goes out this long after the previous one.
    int AnswerDelayMs = 0;
    // A card that says nothing at all.
    bool Silent = false;
    // A card that hangs up when it is asked for its status.
    bool CloseOnStatusRequest = false;

    uint8_t RelaysOn = 0;
    uint8_t Timers = 0;
    bool InputOn = false;

    QByteArray StatusFrame() const;

private:
    void Poll();
    void Handle(const TVM201Packet& frame);
    void Answer(const QByteArray& bytes);
    void SendNextAnswer();

    FakeCard& FCard;
    QTimer FPoll;
    QTimer FDelay;
    QList<QByteArray> FDelayedAnswers;
    TVM201Parser FParser;
    qsizetype FRead = 0;
    int FConnectionsSeen = 0;
    bool FSignedIn = false;
    QByteArray FUser;
};
