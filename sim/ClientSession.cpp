/*
 * Runs one client connection from its first byte to its end. Bytes from the socket pass through
 * the parser to Handle(), which gives each frame to the sign-in or, once signed in, hands it on as
 * CommandReceived; outgoing frames go through Send() to the writer. FState steers both directions,
 * and once it is Closed the session handles no more frames and Send() does nothing. Connect to the
 * signals before calling Start(), which may emit Admitted before it returns. The socket's
 * disconnected signal emits Finished once and schedules the deletion.
 */
#include "ClientSession.h"

#include "CardVocabulary.h"
#include "ExceptionHandler.h"
#include "FrameLog.h"
#include "SimulatedCard.h"

#include <QTcpSocket>

ClientSession::ClientSession(QTcpSocket* socket, int number, const SessionSettings& settings,
                             QObject* parent)
    : QObject(parent), FSocket(socket), FNumber(number), FSettings(settings),
      FWriter(*socket, settings.Faults) {
    FSocket->setParent(this);
    // Unlimited by default: a client that floods faster than we read would grow it for ever.
    FSocket->setReadBufferSize(ReadBufferSize);
    connect(FSocket, &QTcpSocket::readyRead, this,
            [this] { platform::Guarded([this] { ReadAvailable(); }); });
    // Reading stops while the answers pile up; it resumes as they drain.
    connect(FSocket, &QTcpSocket::bytesWritten, this,
            [this] { platform::Guarded([this] { ReadAvailable(); }); });
    connect(FSocket, &QTcpSocket::disconnected, this, [this] {
        platform::Guarded([this] {
            if (FFinished)
                return;
            FFinished = true;
            FState = State::Closed;
            LogText("disconnected");
            emit Finished(this);
            // Deletion waits for the event loop because this can run inside Abort(), itself called
            // from Send(), with the session still on the call stack.
            deleteLater();
        });
    });
    connect(&FWriter, &FrameWriter::DropReached, this, [this] {
        platform::Guarded([this] {
            LogText("dropping the connection after the frames it was allowed");
            CloseQuietly();
        });
    });
}

ClientSession::~ClientSession() {
    // The socket is deleted after our members, and aborting on the way it would report a
    // disconnect to a half-destroyed session.
    FSocket->disconnect(this);
}

void ClientSession::Start() {
    LogText("connected from " + FSocket->peerAddress().toString().toStdString() + ":" +
            std::to_string(FSocket->peerPort()));
    // The writer compares its count only after a frame has gone out, so a limit of zero has to be
    // met here, before the first frame.
    if (FSettings.Faults.DropAfter == 0) {
        CloseQuietly();
        return;
    }
    if (FSettings.SignIn) {
        FState = State::AwaitingUser;
        Send(MakeFrame(ReplyAuthRequired));
    } else {
        Admit();
    }
}

void ClientSession::Send(const TVM201Packet& frame) {
    if (FState == State::Closed || FWriter.Stopped())
        return;
    // The new frame counts too: with 1048570 bytes waiting, a 22-byte frame makes 1048592, above
    // the limit of 1048576, and the client is dropped.
    if (FWriter.Backlog() + frame.Size() > BacklogLimit) {
        LogText("the client reads nothing; dropping it");
        Abort();
        return;
    }
    Log("out", frame);
    FWriter.Send(frame);
}

void ClientSession::Close(const TVM201Packet& closingFrame) {
    if (FState == State::Closed)
        return;
    FState = State::Closed;
    Log("out", closingFrame);
    FWriter.SendAtOnce(closingFrame);
    FSocket->disconnectFromHost();
}

void ClientSession::Abort() {
    // Set first, because abort() can emit disconnected before it returns, and the slots run from
    // there must find the session closed.
    FState = State::Closed;
    FSocket->abort();
}

void ClientSession::CloseQuietly() {
    FState = State::Closed;
    FSocket->disconnectFromHost();
}

void ClientSession::ReadAvailable() {
    while (FState != State::Closed && !FWriter.Stopped()) {
        // Unread bytes stay in the socket, and the bytesWritten connection calls this method again
        // once some of the backlog has gone.
        if (FWriter.Backlog() > AnswerBacklogLimit)
            return;
        char buffer[ReadChunk + 1];
        const qint64 count = FSocket->read(buffer, ReadChunk);
        if (count <= 0)
            return;
        // Drained after every chunk, so the parser never holds more than a partial frame.
        FParser.Feed(reinterpret_cast<const uint8_t*>(buffer), static_cast<int>(count));
        while (auto frame = FParser.Next()) {
            Handle(*frame);
            // Handling a frame can close the session, for instance through a slot of
            // CommandReceived; frames already parsed are then left unhandled.
            if (FState == State::Closed)
                return;
        }
    }
}

void ClientSession::Handle(const TVM201Packet& frame) {
    Log("in ", frame);
    if (FState != State::SignedIn) {
        HandleSignIn(frame);
        return;
    }
    // Signed in already: a repeated sign-in means nothing to the card.
    if (frame.Command() == CommandUsername || frame.Command() == CommandPassword)
        return;
    emit CommandReceived(this, frame);
}

// Before the sign-in only 'U' and 'W' count; relay commands are ignored without an answer.
void ClientSession::HandleSignIn(const TVM201Packet& frame) {
    // CredentialFieldOf() reads nine data bytes unchecked, so a frame with eight is ignored here,
    // without an answer or a change of state.
    const bool complete = frame.Size() - FrameOverhead >= CredentialFieldSize;
    if (frame.Command() == CommandUsername && complete) {
        FUser = CredentialFieldOf(frame);
        FState = State::AwaitingPassword;
    } else if (frame.Command() == CommandPassword && complete) {
        // A password with no user name before it fails without a comparison and is answered like a
        // wrong one.
        const bool match = FState == State::AwaitingPassword &&
                           FSettings.SignIn->Match(FUser, CredentialFieldOf(frame));
        // The name serves one attempt only; after a failure the client has to send both frames
        // again.
        FUser = {};
        if (match) {
            LogText("signed in");
            Admit();
        } else {
            LogText("sign-in failed");
            FState = State::AwaitingUser;
            Send(MakeFrame(ReplyAuthFailed));
        }
    }
}

void ClientSession::Admit() {
    // The state changes before the signal so that slots find SignedIn() true.
    FState = State::SignedIn;
    emit Admitted(this);
}

void ClientSession::Log(const char* direction, const TVM201Packet& frame) const {
    if (FSettings.Log)
        LogText(std::string(direction) + " " + FrameLogText(frame));
}

void ClientSession::LogText(const std::string& text) const {
    if (FSettings.Log)
        FSettings.Log("[" + std::to_string(FNumber) + "] " + text);
}
