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

// Makes the fake card behave like a card towards vm201ctl: it reads what the client sends and
// answers 'R' (and, when told, every relay command) with a status frame of the relays' states.
// With a sign-in set it first sends 'A', ignores everything but 'U' and 'W' until they match,
// answers a wrong pair with 'X', and sends its greeting once signed in.
class CardResponder : public QObject {
    Q_OBJECT
public:
    explicit CardResponder(FakeCard& card);

    struct SignIn {
        QByteArray User;
        QByteArray Password;
    };

    // Sent when the client may talk to the card: on connecting, or after the sign-in.
    QByteArray Greeting;
    std::optional<SignIn> RequiredSignIn;
    // A card that answers each relay command with its status, as well as 'R'.
    bool AnswerCommands = false;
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

    FakeCard& FCard;
    QTimer FPoll;
    TVM201Parser FParser;
    qsizetype FRead = 0;
    bool FClientSeen = false;
    bool FSignedIn = false;
    QByteArray FUser;
};
