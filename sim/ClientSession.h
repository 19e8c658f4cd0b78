#pragma once

#include "CredentialText.h"
#include "FrameWriter.h"
#include "Parser.h"
#include "SessionSettings.h"

#include <QObject>

class QTcpSocket;

// One client's connection: reads and cuts its frames, runs the sign-in, and sends it frames
// through its own FrameWriter. What the card does with a command is the server's business.
class ClientSession : public QObject {
    Q_OBJECT
public:
    // Bytes a client's answers may hold up before the session stops reading its commands
    // (the socket's read buffer then fills and TCP slows the client down).
    static constexpr qint64 AnswerBacklogLimit = 64 * 1024;
    // Bytes of frames queued for a client that does not read; beyond this it is dropped.
    static constexpr qint64 BacklogLimit = 1024 * 1024;
    static constexpr qint64 ReadBufferSize = 16 * 1024;
    static constexpr int ReadChunk = 1023;

    // Takes over the socket.
    ClientSession(QTcpSocket* socket, int number, const SessionSettings& settings,
                  QObject* parent = nullptr);
    ~ClientSession() override;

    // Asks for the sign-in, or signs the client in at once when none is needed.
    void Start();
    bool SignedIn() const { return FState == State::SignedIn; }
    int Number() const { return FNumber; }

    void Send(const TVM201Packet& frame);
    // Sends the closing frame past every fault and closes the connection in order.
    void Close(const TVM201Packet& closingFrame);
    void Abort();

signals:
    // The client may now talk to the card (signed in, or no sign-in needed).
    void Admitted(ClientSession* session);
    // A frame from an admitted client other than a sign-in frame.
    void CommandReceived(ClientSession* session, const TVM201Packet& command);
    // The connection has ended; the session deletes itself later.
    void Finished(ClientSession* session);

private:
    enum class State { AwaitingUser, AwaitingPassword, SignedIn, Closed };

    void ReadAvailable();
    void Handle(const TVM201Packet& frame);
    void HandleSignIn(const TVM201Packet& frame);
    void Admit();
    void CloseQuietly();
    void Log(const char* direction, const TVM201Packet& frame) const;
    void LogText(const std::string& text) const;

    QTcpSocket* FSocket;
    int FNumber;
    SessionSettings FSettings;
    FrameWriter FWriter;
    TVM201Parser FParser;
    State FState = State::AwaitingUser;
    CredentialField FUser{};
    bool FFinished = false;
};
