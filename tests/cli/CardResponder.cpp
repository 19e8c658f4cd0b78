/*
 * Plays a card on two timers, so it needs a running event loop. Poll notices a new connection,
 * greets it or asks for the sign-in, then feeds fresh bytes to the parser and passes finished
 * frames to Handle. Handle updates the relay and timer masks and replies through Answer, which
 * sends at once or queues the bytes for SendNextAnswer.
 */
#include "CardResponder.h"

namespace {

// The nine credential bytes of a 'U' or 'W' frame, without the zero padding.
QByteArray CredentialOf(const TVM201Packet& frame) {
    QByteArray text;
    for (int index = 0; index < 9 && frame.GetData(index) != 0; ++index)
        text.append(static_cast<char>(frame.GetData(index)));
    return text;
}

} // namespace

CardResponder::CardResponder(FakeCard& card) : Greeting(FakeCard::StatusFrame(0)), FCard(card) {
    // The fake card tells nobody about arriving bytes; looking often is enough for a test.
    FPoll.setInterval(2);
    connect(&FPoll, &QTimer::timeout, this, &CardResponder::Poll);
    FPoll.start();
    FDelay.setSingleShot(true);
    connect(&FDelay, &QTimer::timeout, this, &CardResponder::SendNextAnswer);
}

QByteArray CardResponder::StatusFrame() const {
    return FakeCard::StatusFrame(RelaysOn, Timers, InputOn ? 1 : 0);
}

void CardResponder::Answer(const QByteArray& bytes) {
    if (Silent)
        return;
    if (AnswerDelayMs <= 0) {
        FCard.Send(bytes);
        return;
    }
    FDelayedAnswers.append(bytes);
    // A timer already running is left alone, since starting it again would push back the answer
    // that waits. With 400 ms, three answers queued together leave after about 400, 800 and 1200
    // ms.
    if (!FDelay.isActive())
        FDelay.start(AnswerDelayMs);
}

void CardResponder::SendNextAnswer() {
    if (FDelayedAnswers.isEmpty())
        return;
    FCard.Send(FDelayedAnswers.takeFirst());
    if (!FDelayedAnswers.isEmpty())
        FDelay.start(AnswerDelayMs);
}

void CardResponder::Poll() {
    // Done before reading, so that the greeting precedes the answers to bytes that arrived with
    // the connection.
    if (FCard.ClientsAccepted() > FConnectionsSeen && FCard.HasClient()) {
        FConnectionsSeen = FCard.ClientsAccepted();
        // A frame the last connection left unfinished is never finished.
        FParser.Reset();
        FSignedIn = false;
        if (RequiredSignIn)
            Answer(FakeCard::Frame('A'));
        else
            Answer(Greeting);
    }
    const QByteArray& received = FCard.Received();
    if (received.size() <= FRead)
        return;
    const QByteArray fresh = received.mid(FRead);
    // The count runs on over reconnects, so Received() has to keep the bytes of earlier
    // connections.
    FRead = received.size();
    FParser.Feed(reinterpret_cast<const uint8_t*>(fresh.constData()),
                 static_cast<int>(fresh.size()));
    while (auto frame = FParser.Next())
        Handle(*frame);
}

void CardResponder::Handle(const TVM201Packet& frame) {
    const char command = static_cast<char>(frame.Command());
    if (RequiredSignIn && !FSignedIn) {
        if (command == 'U') {
            FUser = CredentialOf(frame);
        } else if (command == 'W') {
            // The pair is judged when 'W' arrives, against the name from the latest 'U'; after a
            // refusal the client may try again.
            if (FUser == RequiredSignIn->User && CredentialOf(frame) == RequiredSignIn->Password) {
                FSignedIn = true;
                Answer(Greeting);
            } else {
                Answer(FakeCard::Frame('X'));
            }
        }
        return;
    }
    const uint8_t mask = frame.GetData(0);
    switch (command) {
    case 'O':
    case 'V':
    case 'P':
        RelaysOn |= mask;
        break;
    case 'F':
        RelaysOn &= static_cast<uint8_t>(~mask);
        break;
    case 'T':
        RelaysOn ^= mask;
        break;
    case 'E':
        Timers |= mask;
        break;
    case 'D':
        Timers &= static_cast<uint8_t>(~mask);
        break;
    case 'R':
        if (CloseOnStatusRequest)
            FCard.CloseClient();
        else
            Answer(StatusFrame());
        return;
    default:
        return;
    }
    // Relay and timer commands get here; 'R' has returned above, so it is answered even with
    // AnswerCommands off.
    if (AnswerCommands)
        Answer(StatusFrame());
}
